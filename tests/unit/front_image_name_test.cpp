// The image file name: how the last parameter splits into folder, name and extension, and when
// ".QIV" is added.
#include "front/image_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Splits a path and completes it to an image name, checking both results against one table row.
// The folder runs through the last "/", "\" or ":", the name from there to the first dot, and the
// extension takes the rest. PartsAndCompletedName runs once for each row of the table, and the two
// plain tests complete twice into one ImageName.
struct NameCase {
    std::string Path;
    // Keeps its closing separator, as in "C:" for "C:DISK", so the three parts joined give Path
    // again.
    std::string Directory;
    std::string Name;
    std::string Extension;
    // ".QIV" is added when Extension is empty. A lone dot counts as an extension, so "DISK." stays
    // as it is.
    std::string ImageName;
};

class ImageNameSplit : public ::testing::TestWithParam<NameCase> {};

TEST_P(ImageNameSplit, PartsAndCompletedName) {
    const NameCase& c = GetParam();
    const PathParts parts = SplitPath(c.Path);
    EXPECT_EQ(parts.Directory, c.Directory) << c.Path;
    EXPECT_EQ(parts.Name, c.Name) << c.Path;
    EXPECT_EQ(parts.Extension, c.Extension) << c.Path;
    // Static, so rows run in one process share the object and each must fully replace the name
    // before it.
    static ImageName name;
    CompleteImageName(c.Path, name);
    EXPECT_EQ(std::string(name.Chars), c.ImageName) << c.Path;
}

// DOS names with "\" and ":", and Linux paths with "/": no part is ever cut.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageNameSplit,
    ::testing::Values(
        NameCase{"BACKUP", "", "BACKUP", "", "BACKUP.QIV"},
        NameCase{"A:\\IMAGES\\DISK1.IMG", "A:\\IMAGES\\", "DISK1", ".IMG", "A:\\IMAGES\\DISK1.IMG"},
        NameCase{"C:DISK", "C:", "DISK", "", "C:DISK.QIV"},
        NameCase{"LONGFILENAME", "", "LONGFILENAME", "", "LONGFILENAME.QIV"},
        NameCase{"DISK.TAR.GZ", "", "DISK", ".TAR.GZ", "DISK.TAR.GZ"},
        NameCase{"DISK.", "", "DISK", ".", "DISK."},
        NameCase{"MY.DIR\\DISK", "MY.DIR\\", "DISK", "", "MY.DIR\\DISK.QIV"},
        NameCase{"/DF", "/", "DF", "", "/DF.QIV"},
        NameCase{"/tmp/x/backup", "/tmp/x/", "backup", "", "/tmp/x/backup.QIV"},
        NameCase{"MY.DIR/DISK", "MY.DIR/", "DISK", "", "MY.DIR/DISK.QIV"},
        NameCase{"../images/disk1.img", "../images/", "disk1", ".img", "../images/disk1.img"},
        NameCase{"./a.b/c", "./a.b/", "c", "", "./a.b/c.QIV"},
        NameCase{"a/b\\c:d.e", "a/b\\c:", "d", ".e", "a/b\\c:d.e"},
        NameCase{"x:y/z", "x:y/", "z", "", "x:y/z.QIV"},
        NameCase{".hidden", "", "", ".hidden", ".hidden"},
        NameCase{"folder/", "folder/", "", "", "folder/.QIV"},
        NameCase{"floppy.qiv", "", "floppy", ".qiv", "floppy.qiv"},
        NameCase{"n\xc3\xa9.\xff", "", "n\xc3\xa9", ".\xff", "n\xc3\xa9.\xff"}));

TEST(ImageNameSplit, LongNamesKeepEveryCharacter) {
    const std::string folder = "/" + std::string(3000, 'd') + "/";
    const std::string name(100 * 1024, 'n');
    static ImageName image;
    CompleteImageName(folder + name, image);
    EXPECT_EQ(std::string(image.Chars), folder + name + ".QIV");
    // This name has an extension, so nothing is added: 102400 + 1 + 500 = 102901 characters,
    // replacing the 105406 of the first call.
    CompleteImageName(name + "." + std::string(500, 'e'), image);
    EXPECT_EQ(std::string(image.Chars), name + "." + std::string(500, 'e'));
}

// A later, shorter name leaves nothing of an earlier, longer one behind.
TEST(ImageNameSplit, CompletingAgainReplacesTheWholeName) {
    static ImageName image;
    CompleteImageName("a-rather-long-first-name.img", image);
    CompleteImageName("b", image);
    EXPECT_EQ(std::string(image.Chars), "b.QIV");
}

} // namespace
