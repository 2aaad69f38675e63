// The acquisition record beside a rescued image, on the binary: its file listing held against
// fiwalk's (sleuthkit, the reference DFXML writer) on the raw disk extracted from the image; its
// digests against sha256sum, sha1sum and md5sum; what it says of sectors not read and retried; and
// the record that cannot be written, which fails the run and leaves the image as it was.
#include "dfxml_tree.h"
#include "fat_disks.h"
#include "faultlib/fault_control.h"
#include "fixtures/child_command.h"
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qivtest {
namespace {

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

std::unique_ptr<XmlElement> ParsedFile(const std::string& path) {
    std::string why;
    std::unique_ptr<XmlElement> root = ParseXml(ReadFile(path), why);
    EXPECT_NE(root, nullptr) << path << ": " << why;
    return root;
}

std::string Sum(const char* program, const std::string& path) {
    const CommandResult result = RunCommand({program, path});
    EXPECT_EQ(result.ExitStatus, 0) << result.Output;
    return result.Output.substr(0, result.Output.find(' '));
}

std::string Digest(const XmlElement& parent, const std::string& type) {
    for (const XmlElement* digest : parent.All("hashdigest")) {
        if (digest->Attributes.count("type") != 0 && digest->Attributes.at("type") == type) {
            return digest->Text;
        }
    }
    return "";
}

std::string Runs(const XmlElement* runs) {
    std::string text;
    for (const XmlElement* run :
         runs != nullptr ? runs->All("byte_run") : std::vector<const XmlElement*>{}) {
        text += (text.empty() ? "" : " ") + run->Attributes.at("img_offset") + "+" +
                run->Attributes.at("len");
    }
    return text;
}

ToolOptions Faulted(const std::string& drive, const std::vector<FaultRule>& rules,
                    const std::string& log) {
    ToolOptions options;
    options.Env = WithFaultLibrary(FaultEnvironment(drive, rules, log));
    return options;
}

// What fiwalk lists that a record does not: the "." and ".." of every folder, the volume label
// as an entry, its own virtual files ($MBR, $FAT1, $OrphanFiles ...), and deleted entries, whose
// clusters may belong to another file by now (the FAT reader lists the entries in use).
bool AlsoInARecord(const DfxmlFile& file) {
    const std::string& path = file.Path;
    const auto endsWith = [&](const std::string& tail) {
        return path.size() >= tail.size() &&
               path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
    return file.Allocated && (file.NameType == "r" || file.NameType == "d") && path != "." &&
           path != ".." && !endsWith("/.") && !endsWith("/..") && path.rfind("$", 0) != 0 &&
           path.find("(Volume Label Entry)") == std::string::npos;
}

std::string Describe(const std::vector<DfxmlFile>& files) {
    std::string text;
    for (const DfxmlFile& file : files) {
        text += file.Path + " " + file.NameType + " " + std::to_string(file.Size) + " [" +
                file.Runs + "] " + file.Modified + " " + file.Md5 + "\n";
    }
    return text;
}

// Disks of mkfs.fat filled by mtools: files in folders, long names, an empty file, an empty
// folder, a file fragmented around another, a deleted file; one cluster a sector, two, and FAT16.
TEST(AcquisitionRecord, ListsTheFilesSizesAndByteRunsFiwalkLists) {
    if (!CommandAvailable("fiwalk")) {
        GTEST_SKIP() << "fiwalk not installed (Debian's sleuthkit)";
    }
    const MtoolsEnvironment environment; // UTC, which fiwalk's times are read in too
    struct Case {
        int Kilobytes;
        int FatBits;
    };
    for (const Case& c : {Case{1440, 12}, Case{720, 12}, Case{16384, 16}}) {
        SCOPED_TRACE(std::to_string(c.Kilobytes) + "K FAT" + std::to_string(c.FatBits));
        TempDir dir;
        const std::string floppy = dir.File("floppy.img");
        MakeMtoolsDisk(floppy, c.Kilobytes, c.FatBits);
        // A file deleted last, whose entry no later file took.
        WriteFile(dir.File("GONE.TXT"), std::string(1500, 'g'));
        Mtools({"mcopy", "-i", floppy, dir.File("GONE.TXT"), "::Docs/GONE.TXT"});
        Mtools({"mdel", "-i", floppy, "::Docs/GONE.TXT"});
        const ToolResult rescued = RunQivtool({"rescue", floppy, dir.File("disk")});
        ASSERT_EQ(rescued.ExitStatus, 0) << Describe(rescued);
        ASSERT_EQ(RunQivtool({"extract", dir.File("disk.QIV"), dir.File("raw.img")}).ExitStatus, 0);
        const CommandResult fiwalk =
            RunCommand({"fiwalk", "-X", dir.File("fiwalk.xml"), dir.File("raw.img")});
        ASSERT_EQ(fiwalk.ExitStatus, 0) << fiwalk.Output;

        const auto record = ParsedFile(dir.File("disk.QIV.dfxml"));
        const auto reference = ParsedFile(dir.File("fiwalk.xml"));
        ASSERT_TRUE(record && reference);
        std::vector<DfxmlFile> ours = DfxmlFiles(*record);
        std::vector<DfxmlFile> theirs;
        bool deletedListed = false;
        for (const DfxmlFile& file : DfxmlFiles(*reference)) {
            deletedListed = deletedListed || !file.Allocated;
            if (AlsoInARecord(file)) {
                theirs.push_back(file);
            }
        }
        EXPECT_TRUE(deletedListed) << "the fixture's deleted file, which fiwalk lists";
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_GE(theirs.size(), 10u);
        EXPECT_EQ(Describe(ours), Describe(theirs));
        const auto fragmented = std::find_if(
            ours.begin(), ours.end(), [](const DfxmlFile& f) { return f.Path == "FRAG.BIN"; });
        ASSERT_NE(fragmented, ours.end());
        EXPECT_NE(fragmented->Runs.find(' '), std::string::npos) << "FRAG.BIN in two runs";
        EXPECT_EQ(record->Child("volume")->TextOf("ftype_str"),
                  c.FatBits == 12 ? "fat12" : "fat16");
    }
}

// The run, the drive, the geometry and the disk's digests, as sha256sum, sha1sum and md5sum give
// them of the raw disk.
TEST(AcquisitionRecord, SaysHowWhenAndFromWhatTheImageWasMade) {
    TempDir dir;
    const std::string floppy = dir.File("floppy.img");
    MakeFat12Disk(floppy, 1440);
    const time_t before = time(nullptr);
    const ToolResult rescued = RunQivtool({"rescue", floppy, dir.File("disk")});
    const time_t after = time(nullptr);
    ASSERT_EQ(rescued.ExitStatus, 0) << Describe(rescued);
    EXPECT_EQ(DirectoryEntries(dir.Path()),
              (std::vector<std::string>{"disk.QIV", "disk.QIV.dfxml", "floppy.img"}));
    const auto root = ParsedFile(dir.File("disk.QIV.dfxml"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Name, "dfxml");
    EXPECT_EQ(root->Namespace, "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML");

    const XmlElement* creator = root->Child("creator");
    ASSERT_NE(creator, nullptr);
    EXPECT_EQ(creator->TextOf("program"), "qivtool");
    EXPECT_EQ(creator->TextOf("version"), QIV_VERSION_TEXT);
    const XmlElement* run = creator->Child("execution_environment");
    ASSERT_NE(run, nullptr);
    const std::string typed = " rescue " + floppy + " " + dir.File("disk");
    const std::string line = run->TextOf("command_line");
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), typed.size())), typed) << line;
    for (const char* name : {"start_time", "end_time"}) {
        struct tm parts = {};
        const std::string text = run->TextOf(name);
        const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
        ASSERT_TRUE(end != nullptr && *end == '\0') << name << ": " << text;
        const time_t when = timegm(&parts);
        EXPECT_LE(before, when) << name;
        EXPECT_LE(when, after) << name;
    }

    const XmlElement* source = root->Child("source");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->TextOf("image_filename"), dir.File("disk.QIV"));
    EXPECT_EQ(source->TextOf("image_size"), "1474560");
    const XmlElement* drive = source->Child("drive");
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->Namespace, "urn:diskqiv:acquisition-record:1");
    EXPECT_EQ(drive->Attributes.at("path"), floppy);
    EXPECT_EQ(drive->Attributes.at("kind"), "raw disk image file");
    const XmlElement* geometry = source->Child("geometry");
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->Attributes.at("sectors"), "2880");
    EXPECT_EQ(geometry->Attributes.at("sectors_per_track"), "18");
    EXPECT_EQ(geometry->Attributes.at("heads"), "2");
    EXPECT_EQ(geometry->Attributes.at("from"), "the boot sector");
    EXPECT_EQ(Runs(source->Child("byte_runs")), "0+1474560");
    EXPECT_EQ(Runs(source->Child("not_read")), "");
    EXPECT_EQ(source->TextOf("whole"), "yes");
    EXPECT_EQ(Digest(*source, "sha256"), Sum("sha256sum", floppy));
    EXPECT_EQ(Digest(*source, "sha1"), Sum("sha1sum", floppy));
    EXPECT_EQ(Digest(*source, "md5"), Sum("md5sum", floppy));

    // A loop device as the drive: the record names the file behind it.
    std::string why;
    std::optional<LoopDevice> loop = LoopDevice::Attach(floppy, true, &why);
    if (!loop) {
        std::cout << "loop device case skipped: " << why << "\n";
        return;
    }
    ASSERT_EQ(RunQivtool({"rescue", loop->Path(), dir.File("looped")}).ExitStatus, 0);
    const auto looped = ParsedFile(dir.File("looped.QIV.dfxml"));
    ASSERT_TRUE(looped);
    const XmlElement* loopDrive = looped->Child("source")->Child("drive");
    ASSERT_NE(loopDrive, nullptr);
    EXPECT_EQ(loopDrive->Attributes.at("kind"), "loop device");
    EXPECT_EQ(loopDrive->Attributes.at("backing_file"), floppy);
    EXPECT_EQ(loopDrive->Attributes.at("bytes"), "1474560");
}

// Sectors that never read and one that read at its third read of its own: the runs read and not
// read, the retried sectors with their failures, the files they hit, and the digests of the disk
// as extract --force gives it.
TEST(AcquisitionRecord, SaysWhatWasNotReadWhatTookRetriesAndWhichFilesAreHit) {
    const MtoolsEnvironment environment;
    TempDir dir;
    const std::string floppy = dir.File("floppy.img");
    MakeMtoolsDisk(floppy, 1440, 12);
    // Where /A.BIN lies, from a record of the whole disk.
    ASSERT_EQ(RunQivtool({"rescue", floppy, dir.File("whole")}).ExitStatus, 0);
    const auto whole = ParsedFile(dir.File("whole.QIV.dfxml"));
    ASSERT_TRUE(whole);
    int64_t first = -1;
    for (const DfxmlFile& file : DfxmlFiles(*whole)) {
        if (file.Path == "A.BIN") {
            first = std::stoll(file.Runs.substr(file.Runs.find(':') + 1)) / 512;
        }
    }
    ASSERT_GT(first, 0);
    const int bad = static_cast<int>(first) + 1;
    const int flaky = static_cast<int>(first) + 3;
    const ToolResult result = RunQivtool(
        {"rescue", "--retries", "4", floppy, dir.File("disk")},
        Faulted(floppy, {{FaultOp::Read, bad, -1}, {FaultOp::Read, flaky, 2}}, dir.File("log")));
    ASSERT_EQ(result.ExitStatus, 1) << Describe(result);
    const auto root = ParsedFile(dir.File("disk.QIV.dfxml"));
    ASSERT_TRUE(root);
    const XmlElement* source = root->Child("source");
    const std::string at = std::to_string(bad * 512);
    EXPECT_EQ(Runs(source->Child("byte_runs")), "0+" + at + " " + std::to_string((bad + 1) * 512) +
                                                    "+" +
                                                    std::to_string(1474560 - (bad + 1) * 512));
    EXPECT_EQ(Runs(source->Child("not_read")), at + "+512");
    EXPECT_EQ(source->TextOf("whole"), "no");
    const XmlElement* retried = source->Child("retried");
    ASSERT_NE(retried, nullptr);
    std::string sectors;
    for (const XmlElement* sector : retried->All("sector")) {
        sectors += sector->Attributes.at("number") + ":" + sector->Attributes.at("failures") + ":" +
                   sector->Attributes.at("read") + " ";
    }
    EXPECT_EQ(sectors, std::to_string(bad) + ":4:no " + std::to_string(flaky) + ":2:yes ");
    ASSERT_EQ(
        RunQivtool({"extract", "--force", dir.File("disk.QIV"), dir.File("forced.img")}).ExitStatus,
        0);
    EXPECT_EQ(Digest(*source, "sha256"), Sum("sha256sum", dir.File("forced.img")));
    EXPECT_EQ(Digest(*source, "md5"), Sum("md5sum", dir.File("forced.img")));

    int hits = 0;
    for (const XmlElement* object : root->Child("volume")->All("fileobject")) {
        const XmlElement* hit = object->Child("hit");
        if (hit != nullptr) {
            ++hits;
            EXPECT_EQ(object->TextOf("filename"), "A.BIN");
            EXPECT_EQ(hit->Attributes.at("not_read"), "1");
        }
    }
    EXPECT_EQ(hits, 1);
}

// Names that would break the document: a long name holding "<", "]]>", "&", a control character
// and a lone surrogate, on a disk whose image's name holds bytes that are no UTF-8. The record
// stays well-formed and says each name, escaped where XML cannot hold a character.
TEST(AcquisitionRecord, NamesThatWouldBreakTheXmlAreEscaped) {
    const MtoolsEnvironment environment;
    TempDir dir;
    const std::string floppy = dir.File("floppy.img");
    MakeFat12Disk(floppy, 1440);
    WriteFile(dir.File("plain.txt"), "hello");
    Mtools({"mcopy", "-i", floppy, dir.File("plain.txt"), "::pq]]s r&.txt"});
    // The long name's letters made what no tool would write: its parts carry the checksum of the
    // short name, which stays as it was.
    std::string raw = ReadFile(floppy);
    const std::map<uint16_t, uint16_t> planted = {
        {'p', '<'}, {'q', 0x0001}, {'s', '>'}, {'r', 0xD800}};
    int changed = 0;
    for (size_t entry = 19 * 512; entry < 33 * 512; entry += 32) {
        if (static_cast<uint8_t>(raw[entry + 11]) != 0x0F) {
            continue;
        }
        for (const size_t unit : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
            const uint16_t value = static_cast<uint8_t>(raw[entry + unit]) |
                                   static_cast<uint8_t>(raw[entry + unit + 1]) << 8;
            if (const auto found = planted.find(value); found != planted.end()) {
                raw[entry + unit] = static_cast<char>(found->second & 0xFF);
                raw[entry + unit + 1] = static_cast<char>(found->second >> 8);
                ++changed;
            }
        }
    }
    ASSERT_EQ(changed, 4);
    WriteFile(floppy, raw);
    const std::string image = dir.File("disk\xFF\x01<&]]>");
    const ToolResult result = RunQivtool({"rescue", floppy, image});
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    const auto root = ParsedFile(image + ".QIV.dfxml");
    ASSERT_TRUE(root) << ReadFile(image + ".QIV.dfxml");
    const std::string shown = dir.File("disk\\xFF\\x01<&]]>");
    EXPECT_EQ(root->Child("source")->TextOf("image_filename"), shown + ".QIV");
    const std::string line =
        root->Child("creator")->Child("execution_environment")->TextOf("command_line");
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), shown.size())), shown) << line;
    std::vector<std::string> names;
    for (const DfxmlFile& file : DfxmlFiles(*root)) {
        names.push_back(file.Path);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "<\\x01]]> \\uD800&.txt"), names.end())
        << ::testing::PrintToString(names);
}

// diskqiv /DF writes one only when QIV_RECORD=1 asks for it: the same record a rescue writes,
// the program and its sectors retried its own; one that cannot be written fails the copy, whose
// image stays whole under its name.
TEST(AcquisitionRecord, DiskqivWritesOneWhenQivRecordIsOne) {
    const MtoolsEnvironment environment;
    TempDir dir;
    const std::string floppy = dir.File("floppy.img");
    MakeMtoolsDisk(floppy, 1440, 12);
    const std::string expected = ExpectedImage(ReadFile(floppy), 2880);
    // The digests' library is loaded only for a record (the dynamic linker's own log of the files
    // it loads says so): without one, the copy pays nothing for it.
    const auto cryptoLoaded = [](const TempDir& logs) {
        std::string log;
        for (const std::string& name : DirectoryEntries(logs.Path())) {
            log += ReadFile(logs.File(name));
        }
        EXPECT_NE(log.find("file=libc.so"), std::string::npos) << "no log of the linker";
        return log.find("file=libcrypto.so") != std::string::npos;
    };
    for (const char* value : {"", "0", "yes"}) {
        SCOPED_TRACE(std::string("QIV_RECORD=") + value);
        TempDir plain;
        TempDir logs;
        ToolOptions options;
        options.Env["QIV_RECORD"] = value;
        options.Env["LD_DEBUG"] = "files";
        options.Env["LD_DEBUG_OUTPUT"] = logs.File("linker");
        const ToolResult copy = RunQivDiskToFileWith(floppy, plain.File("disk"), options);
        ASSERT_EQ(copy.ExitStatus, 0) << Describe(copy);
        EXPECT_EQ(DirectoryEntries(plain.Path()), std::vector<std::string>{"disk.QIV"});
        EXPECT_FALSE(cryptoLoaded(logs));
    }
    TempDir logs;
    ToolOptions options = Faulted(floppy, {{FaultOp::Read, 40, 3}}, dir.File("log"));
    options.Env["QIV_RECORD"] = "1";
    options.Env["LD_DEBUG"] = "files";
    options.Env["LD_DEBUG_OUTPUT"] = logs.File("linker");
    const ToolResult copy = RunQivDiskToFileWith(floppy, dir.File("disk"), options);
    ASSERT_EQ(copy.ExitStatus, 0) << Describe(copy);
    EXPECT_TRUE(cryptoLoaded(logs));
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("disk.QIV")), expected), "");
    const auto root = ParsedFile(dir.File("disk.QIV.dfxml"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Child("creator")->TextOf("program"), "diskqiv");
    const XmlElement* source = root->Child("source");
    EXPECT_EQ(source->Child("drive")->Attributes.at("path"), floppy);
    EXPECT_EQ(Runs(source->Child("byte_runs")), "0+1474560");
    EXPECT_EQ(Digest(*source, "sha1"), Sum("sha1sum", floppy));
    const std::vector<const XmlElement*> retried = source->Child("retried")->All("sector");
    ASSERT_EQ(retried.size(), 1u);
    EXPECT_EQ(retried[0]->Attributes.at("number"), "40");
    EXPECT_EQ(retried[0]->Attributes.at("failures"), "3");
    EXPECT_EQ(retried[0]->Attributes.at("read"), "yes");
    // Its files are those a rescue of the same disk records.
    ASSERT_EQ(RunQivtool({"rescue", floppy, dir.File("rescued")}).ExitStatus, 0);
    const auto rescued = ParsedFile(dir.File("rescued.QIV.dfxml"));
    ASSERT_TRUE(rescued);
    EXPECT_EQ(Describe(DfxmlFiles(*root)), Describe(DfxmlFiles(*rescued)));

    // A folder where the record goes: the copy fails with a line that says so.
    TempDir failing;
    mkdir(failing.File("disk.QIV.dfxml").c_str(), 0755);
    ToolOptions asked;
    asked.Env["QIV_RECORD"] = "1";
    const ToolResult refused = RunQivDiskToFileWith(floppy, failing.File("disk"), asked);
    EXPECT_EQ(refused.ExitStatus, 1) << Describe(refused);
    EXPECT_NE((refused.Stdout + refused.Stderr)
                  .find("disk.QIV.dfxml: the acquisition record was not written: a folder has "
                        "its name"),
              std::string::npos)
        << Describe(refused);
    EXPECT_EQ(FirstDifference(ReadFile(failing.File("disk.QIV")), expected), "");
}

// info reads the record back: when, by what and from which drive; its digests held against the
// image's, which differ once the image is not what was made; a record it cannot read is said so.
TEST(AcquisitionRecord, InfoReadsItBackAndHoldsItsDigestsAgainstTheImage) {
    TempDir dir;
    const std::string floppy = dir.File("floppy.img");
    MakeFat12Disk(floppy, 1440);
    ASSERT_EQ(RunQivtool({"rescue", floppy, dir.File("disk")}).ExitStatus, 0);
    const ToolResult info = RunQivtool({"info", dir.File("disk")});
    EXPECT_EQ(info.ExitStatus, 0) << Describe(info);
    for (const std::string& line :
         {"record:             " + dir.File("disk.QIV.dfxml") + " (qivtool " QIV_VERSION_TEXT ")\n",
          "record drive:       " + floppy + ": raw disk image file\n",
          std::string("record geometry:    2880 sectors, 18 a track, 2 heads, from the boot "
                      "sector\n"),
          std::string("record digests:     SHA-256, SHA-1 and MD5 agree with the image's\n")}) {
        EXPECT_NE(info.Stdout.find(line), std::string::npos) << line << info.Stdout;
    }
    EXPECT_NE(info.Stdout.find("recorded:           20"), std::string::npos) << info.Stdout;

    // Another disk's image under the record's name: every digest differs, and info says no.
    const std::string other = dir.File("other.img");
    MakeFat12Disk(other, 720);
    ASSERT_EQ(unlink(dir.File("disk.QIV").c_str()), 0);
    ASSERT_EQ(RunQivtool({"rescue", "--no-record", other, dir.File("disk")}).ExitStatus, 0);
    const ToolResult changed = RunQivtool({"info", dir.File("disk")});
    EXPECT_EQ(changed.ExitStatus, 1) << Describe(changed);
    EXPECT_NE(changed.Stdout.find("record digests:     DIFFER from the image's: SHA-256, SHA-1 "
                                  "and MD5\n"),
              std::string::npos)
        << changed.Stdout;
    EXPECT_NE(changed.Stdout.find("verdict:            damaged: the acquisition record's"),
              std::string::npos)
        << changed.Stdout;

    WriteFile(dir.File("disk.QIV.dfxml"), "<dfxml><source>");
    const ToolResult broken = RunQivtool({"info", dir.File("disk")});
    EXPECT_EQ(broken.ExitStatus, 0) << Describe(broken);
    EXPECT_NE(broken.Stdout.find("disk.QIV.dfxml: not readable: not a DFXML document"),
              std::string::npos)
        << broken.Stdout;
}

// --no-record leaves it out; a record that cannot be written fails the run, says so, and leaves
// the image as the rescue left it and no NAME.part of the record.
TEST(AcquisitionRecord, NoneWithNoRecordAndAFailedOneFailsTheRun) {
    TempDir dir;
    const std::string floppy = dir.File("floppy.img");
    MakeFat12Disk(floppy, 720);
    const std::string expected = ExpectedImage(ReadFile(floppy), 1440);
    {
        const ToolResult result = RunQivtool({"rescue", "--no-record", floppy, dir.File("a")});
        EXPECT_EQ(result.ExitStatus, 0) << Describe(result);
        EXPECT_TRUE(Exists(dir.File("a.QIV")));
        EXPECT_FALSE(Exists(dir.File("a.QIV.dfxml")));
    }
    struct Case {
        const char* Name;
        std::function<ToolOptions(const std::string& record)> Prepare;
        std::string Said;
    };
    const std::vector<Case> cases = {
        {"a folder where the record goes",
         [](const std::string& record) {
             mkdir(record.c_str(), 0755);
             return ToolOptions{};
         },
         ".dfxml: "},
        {"a sync of the record that fails",
         [](const std::string& record) {
             ToolOptions options;
             options.Env = WithFaultLibrary(FailingSyncEnvironment(record + ".part"));
             return options;
         },
         "the acquisition record was not written: Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir case_dir;
        const std::string record = case_dir.File("b.QIV.dfxml");
        const ToolOptions options = c.Prepare(record);
        const ToolResult result = RunQivtool({"rescue", floppy, case_dir.File("b")}, options);
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        EXPECT_NE(result.Stderr.find(c.Said), std::string::npos) << Describe(result);
        EXPECT_EQ(FirstDifference(ReadFile(case_dir.File("b.QIV")), expected), "");
        struct stat status;
        EXPECT_TRUE(stat(record.c_str(), &status) != 0 || S_ISDIR(status.st_mode));
        EXPECT_FALSE(Exists(record + ".part"));
    }
}

// A run killed while it wrote the record leaves NAME.QIV.dfxml.part; the rescue it names as the
// next step makes the record again from the image (nothing of it is lost: it is the image's).
// While a running program holds that .part, it is that program's, and left alone.
TEST(AcquisitionRecord, OneAKilledRunLeftHalfWrittenIsMadeAgain) {
    TempDir dir;
    const std::string floppy = dir.File("floppy.img");
    MakeFat12Disk(floppy, 720);
    const std::string record = dir.File("b.QIV.dfxml");
    WriteFile(record + ".part", "<?xml version='1.0'");
    const ToolResult result = RunQivtool({"rescue", floppy, dir.File("b")});
    EXPECT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_FALSE(Exists(record + ".part"));
    EXPECT_NE(ReadFile(record).find("</dfxml>"), std::string::npos);

    WriteFile(record + ".part", "held");
    const int held = open((record + ".part").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const ToolResult refused = RunQivtool({"rescue", floppy, dir.File("b")});
    EXPECT_EQ(refused.ExitStatus, 1) << Describe(refused);
    EXPECT_EQ(ReadFile(record + ".part"), "held");
    close(held);
}

} // namespace
} // namespace qivtest
