// The temporaries outputs are written through: their names, and the watcher
// that removes a run's own when it is interrupted.
#include "tools/writers/temporary_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/scratch_dir.h"

namespace vellaac {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

TEST(TemporaryFiles, NamesAreRecognisedOnlyForTheirOutput) {
    const std::string long_base(250, 'b');
    struct Case {
        std::string name;
        std::string base;
        long long pid;  // 0: not a temporary of base
    } cases[] = {
        {"song.wav.vellaac-123-45-0.part", "song.wav", 123},
        {"song.wav.vellaac-4194304-1000002-99.part", "song.wav", 4194304},
        {temporary_name(long_base, 77, 5, 0), long_base, 77},
        {temporary_name(long_base, 1234567, 1000002, 99), long_base, 1234567},
        // Another output's, or a name of the pattern cut where it need not be.
        {"song.wav.vellaac-123-45-0.part", "song.wa", 0},
        {"song.wav.vellaac-123-45-0.part", "song.wav2", 0},
        {"song.vellaac-123-45-0.part", "song.wav", 0},
        {long_base.substr(0, 200) + ".vellaac-77-5-0.part", long_base, 0},
        // Not of the pattern.
        {"song.wav.vellaac-123-45.part", "song.wav", 0},
        {"song.wav.vellaac-123-45-0.tmp", "song.wav", 0},
        {"song.wav.vellaac--45-0.part", "song.wav", 0},
        {"song.wav.vellaac-0-45-0.part", "song.wav", 0},
        {"song.wav.vellaac-0123-45-0.part", "song.wav", 0},
        {"song.wav.vellaac-12a-45-0.part", "song.wav", 0},
        {"song.wav-123-45-0.part", "song.wav", 0},
        {"song.wav", "song.wav", 0},
    };
    for (const Case& c : cases) {
        long long pid = 0;
        EXPECT_EQ(is_temporary_of(c.name, c.base, kDefaultNameLimit, &pid), c.pid != 0) << c.name;
        if (c.pid != 0) {
            EXPECT_EQ(pid, c.pid) << c.name;
        }
        EXPECT_LE(temporary_name(c.base, 4194304, 1000002, 99).size(), kDefaultNameLimit);
    }
}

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
