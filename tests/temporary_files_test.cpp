// The temporaries outputs are written through: their names, the removal of
// those a killed run left, and the watcher that removes a run's own when it
// is interrupted.
#include "tools/writers/temporary_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/scratch_dir.h"
#include "tools/writers/pcm_writer.h"

namespace vellaac {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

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

// A child that opens an output and waits; its temporary stays while it runs.
pid_t start_writer(const std::string& path) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        PcmWriter writer;
        if (!writer.open(path, PcmFormat::kRaw, 8000, 1)) _exit(1);
        const char ready = 1;
        if (::write(fds[1], &ready, 1) != 1) _exit(1);
        while (true) pause();
    }
    ::close(fds[1]);
    char ready = 0;
    const bool opened = ::read(fds[0], &ready, 1) == 1;
    ::close(fds[0]);
    if (!opened) {
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

void stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Through a writer on its own, and through the run's temporaries, where the
// folder read for the first output serves the next.
TEST(TemporaryFiles, OpeningAnOutputRemovesTheTemporariesOfKilledRuns) {
    for (const bool in_a_run : {false, true}) {
        ScratchDir scratch;
        const std::string out = (scratch / "song.raw").string();
        const pid_t killed = start_writer(out);
        const pid_t running = start_writer(out);
        ASSERT_GT(killed, 0);
        ASSERT_GT(running, 0);
        const std::vector<std::string> left = folder_entries(scratch.path());
        ASSERT_EQ(left.size(), 2u);
        stop(killed);
        // A killed run's temporary of another output stays for that output.
        const std::string other = temporary_name("other.raw", killed, 1, 0);
        ScratchDir::write_to(scratch / other, {1});

        TemporaryFiles run;
        TemporaryFiles* temporaries = in_a_run ? &run : nullptr;
        PcmWriter writer;
        ASSERT_TRUE(writer.open(out, PcmFormat::kRaw, 8000, 1, temporaries)) << writer.error();
        ASSERT_TRUE(writer.close()) << writer.error();
        std::vector<std::string> expected = {other, "song.raw"};
        for (const std::string& name : left) {
            long long pid = 0;
            if (is_temporary_of(name, "song.raw", kDefaultNameLimit, &pid) && pid == running) {
                expected.push_back(name);
            }
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected.size(), 3u);
        EXPECT_EQ(folder_entries(scratch.path()), expected) << in_a_run;

        PcmWriter next;
        ASSERT_TRUE(
            next.open((scratch / "other.raw").string(), PcmFormat::kRaw, 8000, 1, temporaries))
            << next.error();
        ASSERT_TRUE(next.close()) << next.error();
        expected.erase(std::find(expected.begin(), expected.end(), other));
        expected.insert(expected.begin(), "other.raw");
        EXPECT_EQ(folder_entries(scratch.path()), expected) << in_a_run;
        stop(running);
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
