// Runs the built vellaac program as a user does, for the tests of what it
// does around decoding: its arguments, standard input from /dev/null or a
// pipe, standard output and error caught in files of a scratch folder.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/scratch_dir.h"
#include "tests/stream_fixture.h"

#ifndef VELLAAC_PROGRAM
#error "VELLAAC_PROGRAM must name the built vellaac program"
#endif

namespace vellaac::test {

struct Outcome {
    int exit_code = -1;  // -1: did not exit normally
    std::string err;
    std::vector<uint8_t> out;  // standard output
    long max_rss_kb = 0;       // the program's peak memory
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs the program with env added to its environment, standard input from
// /dev/null, or from the read end of a pipe when stdin_fd >= 0 (then started
// without waiting: *started is set).
inline Outcome run_program(const std::vector<std::string>& args, const ScratchDir& scratch,
                           int stdin_fd = -1, pid_t* started = nullptr,
                           const Environment& env = {}) {
    const std::string out_path = (scratch / "stdout").string();
    const std::string err_path = (scratch / "stderr").string();
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        const int in = stdin_fd >= 0 ? stdin_fd : open("/dev/null", O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0), dup2(out, 1), dup2(err, 2);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::string program = VELLAAC_PROGRAM;
        std::vector<std::string> copies = args;
        std::vector<char*> argv = {program.data()};
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (started != nullptr) {
        *started = pid;
        return {};
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    const std::vector<uint8_t> err = read_file(err_path);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(err.begin(), err.end()),
            read_file(out_path), usage.ru_maxrss};
}

// Waits for a program run_program started and takes what it left.
inline Outcome finish(pid_t pid, const ScratchDir& scratch) {
    int status = 0;
    waitpid(pid, &status, 0);
    const std::vector<uint8_t> err = read_file((scratch / "stderr").string());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(err.begin(), err.end()),
            read_file((scratch / "stdout").string())};
}

}  // namespace vellaac::test
