#include "tools/writers/temporary_files.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace vellaac {

void TemporaryFiles::add(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.insert(path);
}

void TemporaryFiles::discard(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::remove(path.c_str());
    paths_.erase(path);
}

bool TemporaryFiles::commit(const std::string& path, const std::string& final_path) {
    // Under the lock: an interruption either removes the temporary before the
    // rename or finds it gone after.
    std::lock_guard<std::mutex> lock(mutex_);
    std::error_code ec;
    // Replaces an existing file in one step (MoveFileEx with replacement on
    // Windows, where std::rename would refuse).
    std::filesystem::rename(path, final_path, ec);
    if (ec) {
        errno = ec.value();
        return false;
    }
    paths_.erase(path);
    return true;
}

size_t TemporaryFiles::remove_all() {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t n = paths_.size();
    for (const std::string& path : paths_) std::remove(path.c_str());
    paths_.clear();
    return n;
}

namespace {

[[noreturn]] void end_interrupted(TemporaryFiles* files) {
    const size_t removed = files->remove_all();
    std::fprintf(stderr, "\nvellaac: interrupted%s\n",
                 removed > 0 ? "; unfinished outputs removed" : "");
    std::fflush(stderr);
    std::_Exit(kInterruptedStatus);
}

}  // namespace

#if defined(_WIN32)

namespace {

// The console control handler runs on a thread of its own, so it may take
// locks; it finds the files through this one pointer.
std::atomic<TemporaryFiles*>& interrupt_files() {
    static std::atomic<TemporaryFiles*> files{nullptr};
    return files;
}

void on_interrupt(int) {
    if (TemporaryFiles* files = interrupt_files().load()) end_interrupted(files);
    std::_Exit(kInterruptedStatus);
}

}  // namespace

InterruptCleanup::InterruptCleanup(TemporaryFiles* files) : files_(files) {
    interrupt_files().store(files);
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
}

InterruptCleanup::~InterruptCleanup() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    interrupt_files().store(nullptr);
}

#else

namespace {

// The value that marks the destructor's wake of the watcher.
constexpr int kWakeMark = 0x7661;

}  // namespace

InterruptCleanup::InterruptCleanup(TemporaryFiles* files) : files_(files) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    installed_ = true;
    watcher_ = std::thread([this, set] {
        while (true) {
            siginfo_t info{};
            const int sig = sigwaitinfo(&set, &info);
            if (sig != SIGINT && sig != SIGTERM) continue;  // EINTR
            // The destructor's wake: queued to this thread by this process
            // with its mark (a signal sent to the process, even by itself,
            // carries none).
            if (stopping_.load() && info.si_code == SI_QUEUE && info.si_pid == ::getpid() &&
                info.si_value.sival_int == kWakeMark) {
                return;
            }
            end_interrupted(files_);
        }
    });
}

InterruptCleanup::~InterruptCleanup() {
    if (!installed_) return;
    stopping_.store(true);
    // A signal the watcher waits for, sent to it alone, so that it needs no
    // timeout to notice the end of the run.
    sigval mark{};
    mark.sival_int = kWakeMark;
    // Queued signals are limited per user; one slot frees as others arrive.
    while (pthread_sigqueue(watcher_.native_handle(), SIGTERM, mark) == EAGAIN) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    watcher_.join();
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

#endif

}  // namespace vellaac
