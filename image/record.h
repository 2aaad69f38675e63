#pragma once
// The image file: fixed records of 516 bytes with nothing before, between or after them. Record 0
// holds the disk's sector count N in Check; record k (1 to N) holds sector k - 1 in Data behind its
// checksum in Check. Check is a signed 32-bit value, least significant byte first.
#include "platform/files.h"

#include <cstdint>

constexpr int RecordSize = 516;
constexpr int RecordDataSize = 512;

struct ImageRecord {
    int32_t Check = 0;
    uint8_t Data[RecordDataSize] = {};
};

// The one record through which every record is written or read.
extern ImageRecord RecordBuffer;
// The image file; open only within one conversion.
extern FileHandle ImageFile;

// A run of records moves in one call through RecordBatch, each record as stored.
constexpr int RecordBatchSize = 100;
extern uint8_t RecordBatch[RecordBatchSize][RecordSize];

// Records `first` to `first + count - 1` from RecordBatch[0..] into ImageFile at their places;
// `stored` tells how many reached the file whole. 101 when not all of them did.
uint16_t WriteRecords(int32_t first, int32_t count, int32_t& stored);
// Records `first` on into RecordBatch[0..]; `got` tells how many arrived whole. 100 when the file
// ends before the last of them.
uint16_t ReadRecords(int32_t first, int32_t count, int32_t& got);

// The record operations on ImageFile; each gives a failure code (0 = success) for CheckIo.
// A new image, written beside the name until CloseImage puts it in place (FileCreate).
uint16_t CreateImage(const char* name);
uint16_t OpenImage(const char* name); // an existing file, for reading only
uint16_t SeekRecord(int32_t record);  // to byte record * 516
uint16_t ReadRecord();                // 516 bytes into RecordBuffer; 100 when fewer are there
uint16_t WriteRecord();               // RecordBuffer's 516 bytes; 101 when fewer are stored
uint16_t SyncImage();                 // what was written is durable
uint16_t CloseImage();

// While a new image is not yet in place: the name it is being written under; otherwise nullptr.
const char* ImageWorkName();

// The failure code of CreateImage when another program writes that image now.
constexpr uint16_t CodeImageBeingWritten = CodeBeingWritten;
// True when another program writes a new image for `name`, or fills `name` in place, now.
bool ImageBeingWritten(const char* name);
// The name a new image for `name` is written under until it is whole; nullptr when there is none.
const char* WorkNameOfImage(const char* name);

// The record's bytes as stored, and back.
void EncodeRecord(const ImageRecord& record, uint8_t (&bytes)[RecordSize]);
void DecodeRecord(const uint8_t (&bytes)[RecordSize], ImageRecord& record);
