// Every subcommand on the FAT12 floppies mkfs.fat makes, 360K to 2.88M: pack gives what diskqiv /DF
// gives, and extract gives back the raw disk byte for byte.
#include "fixtures/disks.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <ostream>

namespace qivtest {
namespace {

// Takes one blank floppy through pack, info, verify, extract and compare, once for each row of the
// table at the end. The steps share a temporary directory and depend on their order: pack makes
// the image that info, extract and compare read, while verify reads the file diskqiv makes of the
// same raw disk. Where a later step needs a step's output, ASSERT stops the test at the first
// failure.
struct Floppy {
    int Kilobytes;
    int Sectors;
    const char* Format;
};

// GoogleTest finds this overload by argument-dependent lookup and shows a failing parameter as,
// say, 1.44M instead of as the raw bytes of the struct.
void PrintTo(const Floppy& floppy, std::ostream* out) {
    *out << floppy.Format;
}

class QivtoolFloppyFormats : public ::testing::TestWithParam<Floppy> {};

TEST_P(QivtoolFloppyFormats, EverySubcommandOnARealFloppyImage) {
    const Floppy floppy = GetParam();
    TempDir dir;
    const std::string raw = dir.File("floppy.img");
    MakeFat12Disk(raw, floppy.Kilobytes);
    const std::string image = dir.File("floppy.qiv");

    const ToolResult packed = RunQivtool({"pack", raw, image});
    ASSERT_EQ(packed.ExitStatus, 0) << Describe(packed);
    EXPECT_EQ(packed.Stdout, image + ": " + std::to_string(floppy.Sectors) + " sectors (" +
                                 floppy.Format + ") from " + raw + "\n");

    const ToolResult qiv = RunQivDiskToFile(raw, dir.File("byqiv"));
    ASSERT_EQ(qiv.ExitStatus, 0) << Describe(qiv);
    // Comparing whole files covers the header record and the checksums too, without relying on the
    // tool's own reading of its image.
    EXPECT_EQ(ReadFile(image), ReadFile(dir.File("byqiv.QIV")));

    const ToolResult info = RunQivtool({"info", image});
    EXPECT_EQ(info.ExitStatus, 0) << Describe(info);
    EXPECT_NE(info.Stdout.find("\nformat:             " + std::string(floppy.Format) + "\n"),
              std::string::npos)
        << info.Stdout;
    EXPECT_NE(info.Stdout.find("\ntotal sectors:      " + std::to_string(floppy.Sectors) + "\n"),
              std::string::npos);

    const ToolResult verify = RunQivtool({"verify", dir.File("byqiv.QIV")});
    EXPECT_EQ(verify.ExitStatus, 0) << Describe(verify);

    const std::string back = dir.File("back.img");
    const ToolResult extracted = RunQivtool({"extract", image, back});
    ASSERT_EQ(extracted.ExitStatus, 0) << Describe(extracted);
    EXPECT_EQ(ReadFile(back), ReadFile(raw));

    const ToolResult compared = RunQivtool({"compare", image, raw});
    EXPECT_EQ(compared.ExitStatus, 0) << Describe(compared);
}

// Sectors is twice Kilobytes, as a sector holds 512 bytes: 1200 gives 2400.
INSTANTIATE_TEST_SUITE_P(Mkfs, QivtoolFloppyFormats,
                         ::testing::Values(Floppy{360, 720, "360K"}, Floppy{720, 1440, "720K"},
                                           Floppy{1200, 2400, "1.2M"}, Floppy{1440, 2880, "1.44M"},
                                           Floppy{2880, 5760, "2.88M"}),
                         [](const ::testing::TestParamInfo<Floppy>& param) {
                             // Appended, not "K" + to_string(): GCC 12 at -O3 warns falsely
                             // (-Wrestrict) on operator+ of a literal and a temporary string.
                             std::string name = "K";
                             // The number is used and not Format, because GoogleTest allows only
                             // letters, digits and underscores in these names and 1.2M has a dot.
                             name += std::to_string(param.param.Kilobytes);
                             return name;
                         });

} // namespace
} // namespace qivtest
