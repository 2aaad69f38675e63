#pragma once
// Runs part of a test in a forked child: for code that keeps process-wide state (the drive
// channels stay open per process) or that changes the process itself (resource limits, signals).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace qivtest {

// The child's exit status: 0 when every expectation in `body` held; 1 when one failed (the child
// prints it); 128 + the signal when a signal ended it.
inline int RunInChild(const std::function<void()>& body) {
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        fflush(stdout);
        fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace qivtest
