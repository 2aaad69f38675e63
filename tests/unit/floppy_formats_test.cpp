// The floppy formats' table: the names users give, the driver entry each kind of drive reads a
// format by, and the driver's parameters standing with the geometry of their row.
#include "disk/floppy_formats.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FloppyFormats, EveryDriverEntryHasItsRowsGeometry) {
    unsigned count = 0;
    const FloppyFormat* formats = FloppyFormats(count);
    ASSERT_GT(count, 0u);
    for (unsigned i = 0; i < count; ++i) {
        const FloppyFormat& format = formats[i];
        for (const FloppyDriverEntry& entry : format.Driver) {
            if (entry.Type == 0) {
                continue;
            }
            const FloppyParameters& p = entry.Parameters;
            const std::string label = std::string(format.Name) + " " + entry.DriverName;
            EXPECT_EQ(p.Size, static_cast<uint32_t>(format.TotalSectors)) << label;
            EXPECT_EQ(p.SectorsPerTrack, format.SectorsPerTrack) << label;
            EXPECT_EQ(p.Heads, format.Heads) << label;
            EXPECT_EQ(p.Tracks * p.SectorsPerTrack * p.Heads, p.Size) << label;
            EXPECT_EQ(FloppyFormatOfParameters(p), &format) << label;
            // The node is named by the entry: its size in KB behind the drive's letter.
            EXPECT_EQ(std::string(entry.NodeName).substr(4), std::to_string(p.Size / 2)) << label;
            EXPECT_LT(entry.Type, 32u) << label;
        }
    }
}

struct NameCase {
    const char* Given;
    const char* Format; // nullptr: none
};

TEST(FloppyFormats, FormatNamedTakesFormatAndDriverNames) {
    const NameCase cases[] = {
        {"1.68M", "1.68M"}, {"1.68m", "1.68M"}, {"H1680", "1.68M"}, {"h1440", "1.44M"},
        {"H1440", "1.44M"}, {"360k", "360K"},   {"h360", "360K"},   {"d360", "360K"},
        {"2.88M", "2.88M"}, {"1.68", nullptr},  {"", nullptr},      {"1.68MB", nullptr},
        {"h1680", nullptr}, // the driver's names are its own, case and all
    };
    for (const NameCase& c : cases) {
        const FloppyFormat* format = FloppyFormatNamed(c.Given);
        if (c.Format == nullptr) {
            EXPECT_EQ(format, nullptr) << c.Given;
        } else {
            ASSERT_NE(format, nullptr) << c.Given;
            EXPECT_STREQ(format->Name, c.Format) << c.Given;
        }
    }
}

struct EntryCase {
    const char* Format;
    FloppyDriveKind Kind;
    const char* Entry; // nullptr: no drive of the kind reads it
};

TEST(FloppyFormats, EachKindOfDriveReadsAFormatByItsOwnEntry) {
    const EntryCase cases[] = {
        {"360K", FloppyDriveKind::Drive360K, "d360"},
        {"360K", FloppyDriveKind::Drive1200K, "h360"},
        {"360K", FloppyDriveKind::Drive1440K, nullptr},
        {"720K", FloppyDriveKind::Drive1200K, "h720"},
        {"720K", FloppyDriveKind::Drive720K, "D720"},
        {"720K", FloppyDriveKind::Drive2880K, "D720"},
        {"800K", FloppyDriveKind::Drive1440K, "D800"},
        {"820K", FloppyDriveKind::Drive1440K, "H820"},
        {"1.2M", FloppyDriveKind::Drive1200K, "h1200"},
        {"1.2M", FloppyDriveKind::Drive1440K, nullptr},
        {"1.44M", FloppyDriveKind::Drive1440K, "H1440"},
        {"1.44M", FloppyDriveKind::Drive1200K, "h1440"},
        {"1.44M", FloppyDriveKind::Drive720K, nullptr},
        {"1.68M", FloppyDriveKind::Drive1440K, "H1680"},
        {"1.68M", FloppyDriveKind::Drive720K, nullptr},
        {"1.72M", FloppyDriveKind::Drive2880K, "H1722"},
        {"2.88M", FloppyDriveKind::Drive1440K, nullptr},
        {"2.88M", FloppyDriveKind::Drive2880K, "E2880"},
        {"160K", FloppyDriveKind::Drive360K, nullptr},
        {"1.44M", FloppyDriveKind::Unknown, nullptr},
    };
    for (const EntryCase& c : cases) {
        const FloppyFormat* format = FloppyFormatNamed(c.Format);
        ASSERT_NE(format, nullptr) << c.Format;
        const FloppyDriverEntry* entry = DriverEntryFor(*format, c.Kind);
        const std::string label = std::string(c.Format) + " in " + FloppyDriveKindName(c.Kind);
        if (c.Entry == nullptr) {
            EXPECT_EQ(entry, nullptr) << label;
        } else {
            ASSERT_NE(entry, nullptr) << label;
            EXPECT_STREQ(entry->DriverName, c.Entry) << label;
        }
    }
}

TEST(FloppyFormats, A40TrackDiskInAn80TrackDriveIsReadWithDoubleSteps) {
    const FloppyDriverEntry* entry =
        DriverEntryFor(*FloppyFormatNamed("360K"), FloppyDriveKind::Drive1200K);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Parameters.Stretch & FloppyDoubleStep, FloppyDoubleStep);
    EXPECT_EQ(entry->Parameters.Tracks, 40u);
    const FloppyDriverEntry* own =
        DriverEntryFor(*FloppyFormatNamed("360K"), FloppyDriveKind::Drive360K);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Parameters.Stretch & FloppyDoubleStep, 0u);
}

TEST(FloppyFormats, ParametersOfAnotherTrackLengthAreAnotherFormat) {
    // What the driver takes a distribution disk for in a 1.44M drive: the 1.44M format, not the
    // disk's 1.68M, which the boot sector's count and track tell apart.
    FloppyParameters detected = FloppyFormatNamed("1.44M")->Driver[0].Parameters;
    EXPECT_STREQ(FloppyFormatOfParameters(detected)->Name, "1.44M");
    detected.SectorsPerTrack = 21;
    EXPECT_EQ(FloppyFormatOfParameters(detected), nullptr);
    // Formats DOS's FORMAT never made have no layout to guess a lost boot sector's by.
    EXPECT_FALSE(HasFatLayout(*FloppyFormatNamed("1.68M")));
    EXPECT_TRUE(HasFatLayout(*FloppyFormatNamed("1.44M")));
}

} // namespace
