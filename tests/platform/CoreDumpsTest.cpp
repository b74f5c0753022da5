// A crash of a process that holds passwords leaves no core file behind.
#include "platform/CoreDumps.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// In a child, so that this test process keeps its own settings.
TEST(CoreDumpsTest, TheProcessIsNoLongerDumpable) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const bool bBefore = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
        KeepMemoryOutOfCrashDumps();
        _exit(bBefore && prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
