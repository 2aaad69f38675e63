// The image file's record operations and the failure codes they give, each met for real: missing
// paths, files nobody may write, a full device, a file-size limit, files cut short, a file that is
// not open.
#include "image/reader.h"
#include "image/writer.h"
#include "platform/file_io.h"

#include "fixtures/disks.h"
#include "fixtures/immutable_file.h"
#include "in_child.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace qivtest;

constexpr uint16_t FileNotFound = 2;
constexpr uint16_t PathNotFound = 3;
constexpr uint16_t TooManyOpenFiles = 4;
constexpr uint16_t AccessDenied = 5;
constexpr uint16_t ShortRead = 100;
constexpr uint16_t ShortWrite = 101;
constexpr uint16_t NotOpen = 103;

off_t SizeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Every test leaves its image files closed, as a conversion does.
class ImageFileServices : public ::testing::Test {
  protected:
    void TearDown() override {
        AbandonImage(writer_, false);
        CloseImage(reader_);
    }
    uint16_t Create(const std::string& name) {
        OutputRefusal refusal = OutputRefusal::None;
        const OutputRules rules = {nullptr, 0, true};
        return BeginImage(writer_, name.c_str(), rules, refusal);
    }
    uint16_t Open(const std::string& name) { return OpenImage(reader_, name.c_str(), true); }
    // Record `k` of ExpectedImage(raw, count), as the writer writes it.
    uint16_t WriteRecordOf(const std::string& image, int k) {
        StoredRecord bytes;
        memcpy(bytes, image.data() + static_cast<size_t>(k) * RecordSize, RecordSize);
        return WriteRecord(writer_, k, bytes);
    }
    uint16_t ReadOne(int k, StoredRecord& record) {
        RecordBatch& batch = batch_;
        int32_t got = 0;
        int partial = 0;
        const uint16_t code = ReadRecords(reader_, k, 1, batch, got, partial);
        memcpy(record, batch.Records[0], RecordSize);
        return code;
    }
    TempDir dir_;
    ImageWriter writer_;
    ImageReader reader_;
    RecordBatch batch_;
};

TEST_F(ImageFileServices, RecordsWrittenAndReadBackAsLaidOut) {
    const std::string raw = MakeRawDisk(3);
    const std::string image = ExpectedImage(raw, 3);
    const std::string name = dir_.File("DISK.QIV");
    // An older, longer file of that name leaves no trace.
    WriteFile(name, std::string(10 * RecordSize, 'x'));

    ASSERT_EQ(Create(name), 0);
    EXPECT_EQ(SizeOf(name), 10 * RecordSize) << "the old file stays until the new one is whole";
    EXPECT_EQ(SizeOf(name + ".part"), 0);
    for (int k = 0; k <= 3; ++k) {
        ASSERT_EQ(WriteRecordOf(image, k), 0) << "record " << k;
    }
    ASSERT_EQ(FinishImage(writer_), 0);
    EXPECT_EQ(FirstDifference(ReadFile(name), image), "");
    EXPECT_EQ(SizeOf(name + ".part"), -1);

    ASSERT_EQ(Open(name), 0);
    ASSERT_EQ(ReadImageHeader(reader_), 0);
    EXPECT_EQ(reader_.HeaderCount, 3);
    for (int k = 3; k >= 1; --k) {
        StoredRecord record;
        ASSERT_EQ(ReadOne(k, record), 0) << "record " << k;
        EXPECT_EQ(
            FirstDifference(std::string(reinterpret_cast<const char*>(RecordData(record)), 512),
                            raw.substr(static_cast<size_t>(k - 1) * 512, 512)),
            "")
            << "record " << k;
    }
    EXPECT_EQ(FileClose(reader_.File), 0);
}

TEST_F(ImageFileServices, NamesThatCannotBeOpenedGiveTheirCodes) {
    WriteFile(dir_.File("plain"), "x");
    ASSERT_EQ(mkdir(dir_.File("folder").c_str(), 0755), 0);
    ASSERT_EQ(symlink(dir_.File("loop").c_str(), dir_.File("loop").c_str()), 0);
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);

    struct Case {
        const char* Name;
        std::string Path;
        int CreateCode; // -1: create is not tried (it would succeed)
        int OpenCode;
        bool Exists; // as the overwrite question and "File not found." see it
    };
    const Case cases[] = {
        {"a missing folder", dir_.File("missing/DISK.QIV"), PathNotFound, PathNotFound, false},
        {"two missing folders", dir_.File("a/b/DISK.QIV"), PathNotFound, PathNotFound, false},
        {"a missing file in a folder that exists", dir_.File("DISK.QIV"), -1, FileNotFound, false},
        {"a file taken for a folder", dir_.File("plain/DISK.QIV"), PathNotFound, PathNotFound,
         false},
        {"a name too long", dir_.File(std::string(300, 'N') + ".QIV"), PathNotFound, PathNotFound,
         false},
        {"a symbolic link to itself", dir_.File("loop"), PathNotFound, PathNotFound, false},
        {"a folder", dir_.File("folder"), AccessDenied, AccessDenied, true},
        // Reading a running program is no harm. (A new image would replace it by a rename, which
        // leaves the running program whole; not tried here, the program being this test.)
        {"the running test program", self, -1, 0, true},
    };
    for (const Case& c : cases) {
        if (c.CreateCode >= 0) {
            EXPECT_EQ(Create(c.Path), c.CreateCode) << "create: " << c.Name;
            EXPECT_EQ(writer_.Output.File.Fd, -1) << c.Name;
        }
        EXPECT_EQ(Open(c.Path), c.OpenCode) << "open: " << c.Name;
        if (c.OpenCode == 0) {
            EXPECT_EQ(FileClose(reader_.File), 0) << c.Name;
        }
        EXPECT_EQ(reader_.File.Fd, -1) << c.Name;
        EXPECT_EQ(FileNameExists(c.Path.c_str()), c.Exists) << c.Name;
    }
    EXPECT_EQ(access((std::string(self) + ".part").c_str(), F_OK), -1) << "nothing begun";
    EXPECT_EQ(access(dir_.File("missing").c_str(), F_OK), -1) << "no folder may be made";
    EXPECT_EQ(access(dir_.File("DISK.QIV").c_str(), F_OK), -1) << "open creates nothing";
}

TEST_F(ImageFileServices, AFileNobodyMayWriteIsAccessDenied) {
    // The immutable attribute needs a real filesystem; /var/tmp is one more often than /tmp.
    TempDir onDisk("/var/tmp");
    const std::string name = onDisk.File("LOCKED.QIV");
    const std::string content = ExpectedImage(MakeRawDisk(2), 2);
    std::string why;
    auto locked = ImmutableFile::Make(name, content, &why);
    if (!locked) {
        GTEST_SKIP() << why;
    }
    EXPECT_TRUE(FileNameExists(name.c_str()));
    EXPECT_EQ(Create(name), AccessDenied);
    EXPECT_EQ(access((name + ".part").c_str(), F_OK), -1) << "nothing begun beside it";
    // Restoring needs only read access.
    EXPECT_EQ(Open(name), 0);
    EXPECT_EQ(FileClose(reader_.File), 0);
    EXPECT_EQ(FirstDifference(ReadFile(name), content), "");
}

TEST_F(ImageFileServices, TooManyOpenFiles) {
    const std::string name = dir_.File("DISK.QIV");
    WriteFile(name, ExpectedImage(MakeRawDisk(1), 1));
    const int child = RunInChild([&] {
        // Standard input, output and error take the only three descriptors allowed.
        const struct rlimit three = {3, 3};
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &three), 0);
        // Free functions only: with three descriptors the sanitizers cannot look up a class's
        // type, and a member call would be taken for a wrong one.
        ImageReader reader;
        ImageWriter writer;
        OutputRefusal refusal = OutputRefusal::None;
        const OutputRules rules = {nullptr, 0, true};
        const std::string created = dir_.File("NEW.QIV");
        const uint16_t openCode = OpenImage(reader, name.c_str(), true);
        const uint16_t createCode = BeginImage(writer, created.c_str(), rules, refusal);
        EXPECT_EQ(openCode, TooManyOpenFiles);
        EXPECT_EQ(createCode, TooManyOpenFiles);
    });
    EXPECT_EQ(child, 0);
}

TEST_F(ImageFileServices, AFullDeviceIsAShortWrite) {
    ASSERT_EQ(Create("/dev/full"), 0);
    EXPECT_EQ(WriteImageHeader(writer_, 720), ShortWrite);
}

TEST_F(ImageFileServices, AFileSizeLimitIsAShortWriteAndKeepsWhatFitted) {
    const std::string image = ExpectedImage(MakeRawDisk(6), 6);
    const std::string name = dir_.File("DISK.QIV");
    constexpr rlim_t Limit = 2000; // three whole records and most of a fourth
    const int child = RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {Limit, Limit};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        ASSERT_EQ(Create(name), 0);
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(WriteRecordOf(image, k), 0) << "record " << k;
        }
        EXPECT_EQ(WriteRecordOf(image, 3), ShortWrite);
        EXPECT_EQ(WriteRecordOf(image, 4), ShortWrite) << "past the limit";
    });
    EXPECT_EQ(child, 0);
    // Never whole, so never put in place: what fitted stays beside the name.
    EXPECT_EQ(SizeOf(name), -1);
    EXPECT_EQ(FirstDifference(ReadFile(name + ".part"), image.substr(0, Limit)), "");
}

TEST_F(ImageFileServices, ReadsPastWhatTheFileHoldsAreShortReads) {
    const std::string image = ExpectedImage(MakeRawDisk(2), 2);
    struct Case {
        const char* Name;
        std::string Content;
        int Record; // the record that fails; the ones before it read
    };
    const Case cases[] = {
        {"an empty file", "", 0},
        {"one byte short of a record", image.substr(0, RecordSize - 1), 0},
        {"one byte short of the last record", image.substr(0, image.size() - 1), 2},
        {"a seek past the end", image, 7},
    };
    for (const Case& c : cases) {
        const std::string name = dir_.File("SHORT.QIV");
        WriteFile(name, c.Content);
        ASSERT_EQ(Open(name), 0) << c.Name;
        StoredRecord record;
        for (int k = 0; k < c.Record && k <= 2; ++k) {
            EXPECT_EQ(ReadOne(k, record), 0) << c.Name << ": record " << k;
        }
        EXPECT_EQ(ReadOne(c.Record, record), ShortRead) << c.Name;
        EXPECT_EQ(FileClose(reader_.File), 0) << c.Name;
        EXPECT_EQ(FirstDifference(ReadFile(name), c.Content), "")
            << c.Name << ": reading changes nothing";
    }
}

TEST_F(ImageFileServices, OperationsOnAFileNotOpen) {
    ASSERT_EQ(reader_.File.Fd, -1);
    StoredRecord record = {};
    EXPECT_EQ(ReadOne(0, record), NotOpen);
    EXPECT_EQ(WriteRecord(writer_, 0, record), NotOpen);
    EXPECT_EQ(FinishImage(writer_), NotOpen);
    EXPECT_EQ(FileClose(reader_.File), NotOpen);

    // And once closed, the file is not open again.
    const std::string name = dir_.File("DISK.QIV");
    ASSERT_EQ(Create(name), 0);
    ASSERT_EQ(FinishImage(writer_), 0);
    EXPECT_EQ(FinishImage(writer_), NotOpen);
    EXPECT_EQ(WriteRecord(writer_, 0, record), NotOpen);
    EXPECT_EQ(SizeOf(name), 0);
}

// The errors that no test here can bring about for real still map as documented, and every errno
// outside the documented ones stays below 100, clear of the codes with a meaning of their own.
TEST(FileFailureCode, DocumentedErrnosAndTheRest) {
    struct Case {
        int Error;
        uint16_t Code;
    };
    const Case documented[] = {
        {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},       {EMFILE, 4},  {ENFILE, 4},
        {EACCES, 5},  {EPERM, 5},        {EISDIR, 5},      {ETXTBSY, 5}, {EEXIST, 5},
        {EBADF, 6},   {EROFS, 150},      {ENOMEDIUM, 152}, {EIO, 162},   {ENOSPC, 101},
        {EFBIG, 101}, {EDQUOT, 101},
    };
    for (const Case& c : documented) {
        EXPECT_EQ(FileFailureCode(c.Error, nullptr), c.Code) << strerrorname_np(c.Error);
    }
    EXPECT_EQ(FileFailureCode(ENOENT, "/"), FileNotFound);
    EXPECT_EQ(FileFailureCode(ENOENT, "NAME.QIV"), FileNotFound) << "the current folder exists";
    EXPECT_EQ(FileFailureCode(ENOENT, "/no/such/folder/NAME.QIV"), PathNotFound);

    for (int error = 1; error < 134; ++error) {
        bool isDocumented = error == ENOENT;
        for (const Case& c : documented) {
            isDocumented = isDocumented || c.Error == error;
        }
        if (isDocumented || strerrorname_np(error) == nullptr) {
            continue;
        }
        const uint16_t code = FileFailureCode(error, nullptr);
        EXPECT_TRUE(code > 0 && code < 100) << strerrorname_np(error) << " gives " << code;
    }
}

} // namespace
