// The location in a run-time failure report: it names the check by its source file and line, and
// does not depend on where the source was built.
#include "convert/outcome.h"

#include <gtest/gtest.h>

#include <source_location>

namespace {

// Locations as builds in different folders see them; defined at the end of this file.
std::source_location CheckInOneBuild();
std::source_location SameCheckInAnotherBuild();
std::source_location SameCheckWithoutFolder();
std::source_location OtherFileSameLine();
std::source_location HighestLine();

TEST(FailureLocation, SameSourceGivesTheSameLocationWhereverItWasBuilt) {
    const FailureLocation a = LocationOf(CheckInOneBuild());
    const FailureLocation b = LocationOf(SameCheckInAnotherBuild());
    const FailureLocation c = LocationOf(SameCheckWithoutFolder());
    EXPECT_EQ(a.Unit, b.Unit);
    EXPECT_EQ(a.Unit, c.Unit);
    EXPECT_EQ(a.Line, 417);
    EXPECT_EQ(b.Line, 417);
    EXPECT_EQ(c.Line, 417);
    const FailureLocation again = LocationOf(CheckInOneBuild());
    EXPECT_EQ(again.Unit, a.Unit);
    EXPECT_EQ(again.Line, a.Line);
}

TEST(FailureLocation, OtherFilesAreOtherUnits) {
    const FailureLocation a = LocationOf(CheckInOneBuild());
    const FailureLocation other = LocationOf(OtherFileSameLine());
    EXPECT_NE(a.Unit, other.Unit);
    EXPECT_EQ(other.Line, a.Line);
}

TEST(FailureLocation, LinesOfThisFileShareOneUnit) {
    const std::source_location here = std::source_location::current();
    const std::source_location later = std::source_location::current();
    EXPECT_EQ(LocationOf(here).Unit, LocationOf(later).Unit);
    EXPECT_EQ(LocationOf(here).Line, here.line());
    EXPECT_EQ(LocationOf(later).Line, here.line() + 1);
}

TEST(FailureLocation, LineFitsItsFourHexDigits) {
    EXPECT_EQ(LocationOf(HighestLine()).Line, 0xFFFF);
}

// Nothing below this point should need a line number of its own in a test message.

std::source_location CheckInOneBuild() {
#line 417 "/home/ci/work/qiv/front/command_line.cpp"
    return std::source_location::current();
}

std::source_location SameCheckInAnotherBuild() {
#line 417 "/tmp/elsewhere/checkout/front/command_line.cpp"
    return std::source_location::current();
}

std::source_location SameCheckWithoutFolder() {
#line 417 "command_line.cpp"
    return std::source_location::current();
}

std::source_location OtherFileSameLine() {
#line 417 "/home/ci/work/qiv/image/record.cpp"
    return std::source_location::current();
}

std::source_location HighestLine() {
#line 65535 "/home/ci/work/qiv/convert/staging.cpp"
    return std::source_location::current();
}

} // namespace
