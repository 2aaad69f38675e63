// The stored form of a record: Check least significant byte first, then Data at offset 4, byte
// for byte. Files written elsewhere are read with exactly this layout.
#include "image/record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(RecordLayout, CheckIsStoredLittleEndianAndSigned) {
    struct Case {
        int32_t Check;
        uint8_t Bytes[4];
    };
    const Case cases[] = {
        {720, {0xD0, 0x02, 0x00, 0x00}},      // the header of a 360 KB disk
        {-1, {0xFF, 0xFF, 0xFF, 0xFF}},       // a boot-sector count of 0xFFFF
        {-32768, {0x00, 0x80, 0xFF, 0xFF}},   // 0x8000 widened with its sign
        {0, {0x00, 0x00, 0x00, 0x00}},        // the checksum of a zero sector
        {33529344, {0x00, 0x9E, 0xFF, 0x01}}, // the largest checksum, 512 x 0xFFCF
        {0x12345678, {0x78, 0x56, 0x34, 0x12}}, {INT32_MIN, {0x00, 0x00, 0x00, 0x80}},
    };
    for (const Case& c : cases) {
        ImageRecord record;
        record.Check = c.Check;
        uint8_t bytes[RecordSize];
        EncodeRecord(record, bytes);
        EXPECT_EQ(memcmp(bytes, c.Bytes, 4), 0) << "encoding " << c.Check;

        uint8_t stored[RecordSize] = {};
        memcpy(stored, c.Bytes, 4);
        ImageRecord decoded;
        DecodeRecord(stored, decoded);
        EXPECT_EQ(decoded.Check, c.Check) << "decoding " << c.Check;
    }
}

TEST(RecordLayout, DataFollowsAtOffsetFourUnchanged) {
    ImageRecord record;
    record.Check = 0x0A0B0C0D;
    for (int i = 0; i < RecordDataSize; ++i) {
        record.Data[i] = static_cast<uint8_t>(255 - i % 256);
    }
    uint8_t bytes[RecordSize];
    memset(bytes, 0xEE, sizeof bytes);
    EncodeRecord(record, bytes);
    ASSERT_EQ(sizeof bytes, 516u);
    for (int i = 0; i < RecordDataSize; ++i) {
        ASSERT_EQ(bytes[4 + i], record.Data[i]) << "data byte " << i;
    }

    ImageRecord back;
    DecodeRecord(bytes, back);
    EXPECT_EQ(back.Check, record.Check);
    EXPECT_EQ(memcmp(back.Data, record.Data, RecordDataSize), 0);
}

} // namespace
