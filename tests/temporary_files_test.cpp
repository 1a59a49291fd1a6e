// The temporaries outputs are written through: the watcher that removes a
// run's own when it is interrupted.
#include "tools/writers/temporary_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/scratch_dir.h"

namespace vellaac {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// In a child: the watcher is started and stopped many times, then, when
// interrupt is set, the process sends itself SIGTERM while one watches.
int run_watchers(const std::string& temporary, bool interrupt) {
    const pid_t pid = fork();
    if (pid == 0) {
        TemporaryFiles files;
        files.add(temporary);
        for (int i = 0; i < 20; ++i) {
            const InterruptCleanup cleanup(&files);
        }
        // The signals are the process's own again.
        sigset_t blocked;
        if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, SIGTERM) ||
            sigismember(&blocked, SIGINT)) {
            _exit(3);
        }
        if (interrupt) {
            // Its message is not the test's.
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet < 0 || dup2(quiet, 2) < 0) _exit(4);
            const InterruptCleanup cleanup(&files);
            kill(getpid(), SIGTERM);
            while (true) pause();
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TemporaryFiles, OnlyAnInterruptionRemovesTheTemporaries) {
    struct Case {
        bool interrupt;
        int status;
        bool left;
    } cases[] = {{false, 0, true}, {true, kInterruptedStatus, false}};
    for (const Case& c : cases) {
        ScratchDir scratch;
        const std::string temporary = (scratch / "song.raw.vellaac-1-1-0.part").string();
        ScratchDir::write_to(temporary, {1});
        EXPECT_EQ(run_watchers(temporary, c.interrupt), c.status) << c.interrupt;
        EXPECT_EQ(fs::exists(temporary), c.left) << c.interrupt;
    }
}

}  // namespace
}  // namespace vellaac
