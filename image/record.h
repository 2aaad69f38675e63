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

// The record operations on ImageFile; each gives a failure code (0 = success) for CheckIo.
uint16_t CreateImage(const char* name); // created empty, or an existing file cut to length 0
uint16_t OpenImage(const char* name);   // an existing file, with read and write access
uint16_t SeekRecord(int32_t record);    // to byte record * 516
uint16_t ReadRecord();                  // 516 bytes into RecordBuffer; 100 when fewer are there
uint16_t WriteRecord();                 // RecordBuffer's 516 bytes; 101 when fewer are stored
uint16_t CloseImage();

// The record's bytes as stored, and back.
void EncodeRecord(const ImageRecord& record, uint8_t (&bytes)[RecordSize]);
void DecodeRecord(const uint8_t (&bytes)[RecordSize], ImageRecord& record);
