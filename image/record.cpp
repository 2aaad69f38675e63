#include "image/record.h"

#include <cstring>

ImageRecord RecordBuffer;
FileHandle ImageFile;
uint8_t RecordBatch[RecordBatchSize][RecordSize];

namespace {

uint8_t RecordBytes[RecordSize];

} // namespace

void EncodeRecord(const ImageRecord& record, uint8_t (&bytes)[RecordSize]) {
    const uint32_t check = static_cast<uint32_t>(record.Check);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(check >> (8 * i));
    }
    memcpy(bytes + 4, record.Data, RecordDataSize);
}

void DecodeRecord(const uint8_t (&bytes)[RecordSize], ImageRecord& record) {
    uint32_t check = 0;
    for (int i = 0; i < 4; ++i) {
        check |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    record.Check = static_cast<int32_t>(check);
    memcpy(record.Data, bytes + 4, RecordDataSize);
}

uint16_t CreateImage(const char* name) {
    return FileCreate(ImageFile, name);
}

uint16_t OpenImage(const char* name) {
    return FileOpen(ImageFile, name);
}

uint16_t SeekRecord(int32_t record) {
    return FileSeek(ImageFile, static_cast<int64_t>(record) * RecordSize);
}

uint16_t ReadRecord() {
    const uint16_t code = FileRead(ImageFile, RecordBytes, RecordSize);
    if (code == 0) {
        DecodeRecord(RecordBytes, RecordBuffer);
    }
    return code;
}

uint16_t WriteRecord() {
    EncodeRecord(RecordBuffer, RecordBytes);
    return FileWrite(ImageFile, RecordBytes, RecordSize);
}

uint16_t WriteRecords(int32_t first, int32_t count, int32_t& stored) {
    stored = 0;
    if (count < 0 || count > RecordBatchSize) {
        return 201; // as a failed bounds test: no caller asks for more than a batch
    }
    size_t bytes = 0;
    const uint16_t code =
        FileWriteAt(ImageFile, static_cast<int64_t>(first) * RecordSize, RecordBatch[0],
                    static_cast<size_t>(count) * RecordSize, bytes);
    stored = static_cast<int32_t>(bytes / RecordSize);
    return code;
}

uint16_t ReadRecords(int32_t first, int32_t count, int32_t& got) {
    got = 0;
    if (count < 0 || count > RecordBatchSize) {
        return 201; // as a failed bounds test: no caller asks for more than a batch
    }
    size_t bytes = 0;
    const uint16_t code =
        FileReadAt(ImageFile, static_cast<int64_t>(first) * RecordSize, RecordBatch[0],
                   static_cast<size_t>(count) * RecordSize, bytes);
    got = static_cast<int32_t>(bytes / RecordSize);
    return code;
}

uint16_t SyncImage() {
    return FileSync(ImageFile);
}

uint16_t CloseImage() {
    return FileClose(ImageFile);
}

const char* ImageWorkName() {
    return ImageFile.Replacing ? ImageFile.WorkName : nullptr;
}

bool ImageBeingWritten(const char* name) {
    return FileBeingWritten(name);
}

const char* WorkNameOfImage(const char* name) {
    static char work[FileNameCapacity];
    return FileWorkName(name, work, sizeof work) ? work : nullptr;
}
