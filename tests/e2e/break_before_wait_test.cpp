// A Ctrl-Break that arrives just before the program starts waiting for a key still ends the wait
// at once: the break is never left pending behind a wait that only a key would end.
#include "fixtures/disks.h"
#include "front_support.h"
#include "harness/qiv_run.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace qivtest;

namespace {

TEST(BreakBeforeWait, EndsTheOverwriteQuestionAtOnce) {
    TempDir dir;
    WriteFile(dir.File("disk"), MakeRawDisk(4));
    WriteFile(dir.File("img.QIV"), "old");
    RunOptions options;
    options.Args = {"/A", "/DF", dir.File("img")};
    options.Env = {{"QIV_DRIVE_A", dir.File("disk")}};
    options.Preload = {QIV_SLOW_WAIT_LIBRARY};
    options.Timeout = std::chrono::milliseconds(5000);
    Session session(options);
    ASSERT_TRUE(session.WaitForText("Overwrite?")) << Describe(session.CurrentScreen());
    // The library holds the program for 300 ms before its wait starts: the break lands there.
    session.SendSignal(SIGINT);
    const RunResult r = session.Finish();

    EXPECT_FALSE(r.TimedOut) << "the break waited for a key: " << fronttest::Outcome(r);
    EXPECT_EQ(r.ExitStatus, 255) << fronttest::Outcome(r);
    EXPECT_EQ(r.Screen.Row(5), "^C") << Describe(r.Screen);
    EXPECT_EQ(ReadFile(dir.File("img.QIV")), "old");
}

} // namespace
