// What root writes in a folder that others write in too (/tmp, mode 1777): an output follows a
// link only where the kernel lets any program follow it (fs.protected_symlinks), and a file that
// another user owns, or that others may write, is never taken over as this run's own (a NAME.part
// to finish, an image filled in place, a map). Run as root, with a second user made for the test.
#include "fixtures/disks.h"
#include "fixtures/shared_folder.h"
#include "image_bytes.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace qivtest {
namespace {

constexpr int Sectors = 50;

bool IsLink(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// A folder as /tmp is, and another user of the machine who leaves things in it; without root the
// cases are skipped, and say why.
class SharedFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (std::optional<OtherUser> added = OtherUser::Add(&why)) {
            other_.emplace(std::move(*added));
        }
        if (!other_) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(MakeStickyFolder(shared_));
        WriteFile(dir_.File("d.img"), raw_);
    }
    const OtherUser& Other() const { return *other_; }
    const std::string& Shared() const { return shared_; }
    std::string File(const std::string& name) const { return dir_.File(name); }
    // A raw disk of Sectors sectors, at File("d.img").
    const std::string& Raw() const { return raw_; }
    ToolResult RunDiskToFile(const std::string& imageBase) const {
        return RunQivDiskToFile(dir_.File("d.img"), imageBase);
    }

  private:
    TempDir dir_;
    std::string shared_ = dir_.File("tmp");
    std::string raw_ = MakeRawDisk(Sectors);
    std::optional<OtherUser> other_;
};

// A link that another user left in /tmp leads to root's own file: writing through it is what the
// kernel refuses root for `cp` and for the shell's `>`, and so for every output here. The same
// link made by root is followed, as it always was: the kernel decides, not a rule of the program's.
TEST_F(SharedFolders, NoOutputFollowsALinkTheKernelRefusesToFollow) {
    std::string why;
    std::optional<ProtectedSymlinks> protection = ProtectedSymlinks::Enable(&why);
    if (!protection) {
        GTEST_SKIP() << why;
    }
    const std::string shared = Shared();
    WriteFile(File("x.qiv"), ExpectedImage(Raw(), Sectors));
    MakeFat12Disk(File("f.img"), 360);
    const std::string victim = File("victim");

    struct Case {
        const char* Name;
        std::vector<std::string> Args; // qivtool's; empty: diskqiv /A /DF shared/b
        std::string Link;              // the name given, a link to the victim
        bool Planted;                  // the link is the other user's, not root's
        int Status;
    };
    const Case cases[] = {
        {"Pack", {"pack", File("d.img"), shared + "/p.qiv"}, shared + "/p.qiv", true, 1},
        {"Extract", {"extract", File("x.qiv"), shared + "/e.img"}, shared + "/e.img", true, 1},
        {"Get", {"get", File("f.img"), "DATA.BIN", shared + "/g.bin"}, shared + "/g.bin", true, 1},
        {"Mapfile",
         {"rescue", "--mapfile", shared + "/m.map", File("d.img"), File("r.qiv")},
         shared + "/m.map",
         true,
         1},
        {"RescueImage", {"rescue", File("d.img"), shared + "/r.qiv"}, shared + "/r.qiv", true, 1},
        // diskqiv ends a failed create of its image with the failure code: 5, access denied.
        {"DiskToFile", {}, shared + "/b.QIV", true, 5},
        {"PackThroughRootsOwnLink",
         {"pack", File("d.img"), shared + "/own.qiv"},
         shared + "/own.qiv",
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(victim, "root's own file");
        ASSERT_EQ(symlink(victim.c_str(), c.Link.c_str()), 0);
        if (c.Planted) {
            ASSERT_TRUE(Other().Owns(c.Link));
        }
        const ToolResult result =
            c.Args.empty() ? RunDiskToFile(shared + "/b") : RunQivtool(c.Args);
        EXPECT_EQ(result.ExitStatus, c.Status) << Describe(result);
        EXPECT_TRUE(IsLink(c.Link));
        EXPECT_FALSE(Exists(victim + ".part"));
        if (c.Planted) {
            EXPECT_EQ(ReadFile(victim), "root's own file");
            EXPECT_NE(result.Stderr.find(c.Link + ": Permission denied"), std::string::npos)
                << result.Stderr;
            EXPECT_FALSE(Exists(File("r.qiv"))) << "a refused rescue leaves no image";
        } else {
            EXPECT_EQ(FirstDifference(ReadFile(victim), ExpectedImage(Raw(), Sectors)), "");
        }
        unlink(c.Link.c_str());
    }
}

// A file another user left where this run would go on with a file of its own: a NAME.part (a
// bare header, as a /DF that stopped at once leaves it) that diskqiv would send to the rescue and
// the rescue would fill and rename into place, an image a rescue fills in place, a map a rescue
// would hold. Whoever may write it could change what root then calls its image. Each is refused,
// its bytes and its owner as they were, with a message that says whose it is, or who else may
// write it; a file of root's that only root's own group may write is root's.
TEST_F(SharedFolders, AFileAnotherUserMayChangeIsNeverTakenOver) {
    const std::string shared = Shared();
    const OtherUser* other = &Other();
    std::string header = std::string(ImageRecordBytes, '\0');
    SetHeaderCount(header, Sectors);

    struct Owner {
        const char* Name;
        bool OtherUsers;
        mode_t Mode;
        gid_t Group;
        std::string Words; // empty: the file is root's own to go on with
    };
    const Owner owners[] = {
        {"AnotherUsers", true, 0644, other->Gid(), "belongs to " + other->Name()},
        {"WritableByAll", false, 0666, 0, "may be written by others (mode 0666)"},
        {"WritableByAnotherGroup", false, 0664, other->Gid(),
         "may be written by the group " + other->Group() + " (mode 0664)"},
        {"WritableByRootsOwnGroup", false, 0664, 0, ""},
    };
    struct Program {
        const char* Name;
        std::vector<std::string> Args; // qivtool's; empty: diskqiv /A /DF shared/b
        std::string Planted;
        std::string Bytes;
        std::string Untouched; // a name that must not appear when refused
    };
    const Program programs[] = {
        {"DiskToFileOverAPart", {}, shared + "/b.QIV.part", header, shared + "/b.QIV"},
        {"RescueOfAPart",
         {"rescue", File("d.img"), shared + "/b"},
         shared + "/b.QIV.part",
         header,
         shared + "/b.QIV"},
        {"RescueOfAnImage",
         {"rescue", File("d.img"), shared + "/c.qiv"},
         shared + "/c.qiv",
         header,
         shared + "/c.qiv.part"},
        {"RescueWithAMap",
         {"rescue", "--mapfile", shared + "/m.map", File("d.img"), File("r.qiv")},
         shared + "/m.map",
         "# Mapfile. Created by someone else\n",
         File("r.qiv")},
    };
    for (const Program& program : programs) {
        for (const Owner& owner : owners) {
            SCOPED_TRACE(std::string(program.Name) + " " + owner.Name);
            WriteFile(program.Planted, program.Bytes);
            ASSERT_EQ(
                chown(program.Planted.c_str(), owner.OtherUsers ? other->Uid() : 0, owner.Group),
                0);
            ASSERT_EQ(chmod(program.Planted.c_str(), owner.Mode), 0);
            const ToolResult result =
                program.Args.empty() ? RunDiskToFile(shared + "/b") : RunQivtool(program.Args);
            if (owner.Words.empty()) {
                // Root's own: diskqiv names the rescue that finishes it, which does.
                EXPECT_EQ(result.ExitStatus, program.Args.empty() ? 1 : 0) << Describe(result);
                EXPECT_EQ(result.Stderr.find("never taken over"), std::string::npos)
                    << result.Stderr;
            } else {
                EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
                const std::string said =
                    program.Args.empty()
                        ? program.Planted + " " + owner.Words +
                              "; a file others may change is never taken over: remove it, or "
                              "give the image another name.\n"
                        : "qivtool: " + program.Planted + ": " + owner.Words +
                              "; a file others may change is never taken over\n";
                EXPECT_NE(result.Stderr.find(said), std::string::npos) << result.Stderr;
                EXPECT_EQ(result.Stderr.find("qivtool rescue"), std::string::npos)
                    << "a command that would take it over is named:\n"
                    << result.Stderr;
                EXPECT_EQ(ReadFile(program.Planted), program.Bytes);
                struct stat info;
                ASSERT_EQ(stat(program.Planted.c_str(), &info), 0);
                EXPECT_EQ(info.st_uid, owner.OtherUsers ? other->Uid() : 0u);
                EXPECT_EQ(info.st_mode & 07777, owner.Mode);
                EXPECT_FALSE(Exists(program.Untouched));
            }
            for (const std::string& name :
                 {program.Planted, program.Untouched, shared + "/b.QIV", File("r.qiv")}) {
                unlink(name.c_str());
            }
        }
    }
}

} // namespace
} // namespace qivtest
