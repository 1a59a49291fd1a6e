#include "tools/writers/temporary_files.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vellaac {

namespace {

constexpr std::string_view kMark = ".vellaac-";
constexpr std::string_view kSuffix = ".part";

// How much of base a temporary keeps when tail bytes follow it: all of it
// where that fits, else the longest piece that fits and does not end inside
// a UTF-8 sequence.
size_t kept_base_length(std::string_view base, size_t tail, size_t limit) {
    if (base.size() + tail <= limit) return base.size();
    size_t keep = limit > tail ? limit - tail : 0;
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    return keep;
}

// Takes the decimal number that ends *s (no sign, no leading zero).
bool take_number(std::string_view* s, long long* value) {
    size_t digits = 0;
    while (digits < s->size() && (*s)[s->size() - 1 - digits] >= '0' &&
           (*s)[s->size() - 1 - digits] <= '9') {
        ++digits;
    }
    const std::string_view text = s->substr(s->size() - digits);
    if (digits == 0 || digits > 18 || (digits > 1 && text.front() == '0')) return false;
    long long v = 0;
    for (const char c : text) v = v * 10 + (c - '0');
    *value = v;
    s->remove_suffix(digits);
    return true;
}

struct PathParts {
    std::string folder;  // with its separator; empty for the working folder
    std::string base;
};

PathParts split_path(const std::string& path) {
#if defined(_WIN32)
    const size_t separator = path.find_last_of("/\\:");
#else
    const size_t separator = path.rfind('/');
#endif
    if (separator == std::string::npos) return {"", path};
    return {path.substr(0, separator + 1), path.substr(separator + 1)};
}

// The longest file name the folder takes.
size_t name_limit(const std::string& folder) {
#if defined(_WIN32)
    (void)folder;
    return kDefaultNameLimit;
#else
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : kDefaultNameLimit;
#endif
}

// Splits a temporary's name into the piece of its output's name that it
// keeps and the process that made it; false for any other name.
bool parse_temporary(std::string_view name, std::string_view* kept, long long* pid) {
    if (!name.ends_with(kSuffix)) return false;
    std::string_view rest = name.substr(0, name.size() - kSuffix.size());
    long long attempt = 0, writer = 0, process = 0;
    if (!take_number(&rest, &attempt) || !rest.ends_with('-')) return false;
    rest.remove_suffix(1);
    if (!take_number(&rest, &writer) || !rest.ends_with('-')) return false;
    rest.remove_suffix(1);
    if (!take_number(&rest, &process) || process < 1 || !rest.ends_with(kMark)) return false;
    rest.remove_suffix(kMark.size());
    *kept = rest;
    *pid = process;
    return true;
}

// Whether kept, taken from name, is as much of base as temporary_name keeps.
bool keeps_base(std::string_view name, std::string_view kept, std::string_view base, size_t limit) {
    return kept.size() == kept_base_length(base, name.size() - kept.size(), limit) &&
           base.starts_with(kept);
}

#if !defined(_WIN32)

// The names in folder of a temporary's shape whose process no longer runs.
std::vector<std::string> stale_names(const std::string& folder) {
    std::vector<std::string> names;
    DIR* entries = ::opendir(folder.empty() ? "." : folder.c_str());
    if (entries == nullptr) return names;
    while (const dirent* entry = ::readdir(entries)) {
        std::string_view kept;
        long long pid = 0;
        if (!parse_temporary(entry->d_name, &kept, &pid) ||
            pid > std::numeric_limits<pid_t>::max()) {
            continue;
        }
        // EPERM: the process runs, as another user.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(entries);
    return names;
}

// Removes from the folder, and from *names, those of *names that are
// temporaries of base; only regular files are removed.
void remove_temporaries_of(const std::string& folder, std::string_view base,
                           std::vector<std::string>* names) {
    if (names->empty()) return;
    const size_t limit = name_limit(folder);
    std::erase_if(*names, [&](const std::string& name) {
        long long pid = 0;
        if (!is_temporary_of(name, base, limit, &pid)) return false;
        const std::string path = folder + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
        return true;
    });
}

#endif

}  // namespace

std::string temporary_name(std::string_view base, long long pid, unsigned long writer, int attempt,
                           size_t limit) {
    const std::string tail = std::string(kMark) + std::to_string(pid) + "-" +
                             std::to_string(writer) + "-" + std::to_string(attempt) +
                             std::string(kSuffix);
    return std::string(base.substr(0, kept_base_length(base, tail.size(), limit))) + tail;
}

std::string temporary_path(const std::string& path, long long pid, unsigned long writer,
                           int attempt) {
    const PathParts parts = split_path(path);
    return parts.folder +
           temporary_name(parts.base, pid, writer, attempt, name_limit(parts.folder));
}

bool is_temporary_of(std::string_view name, std::string_view base, size_t limit, long long* pid) {
    std::string_view kept;
    long long process = 0;
    if (!parse_temporary(name, &kept, &process) || !keeps_base(name, kept, base, limit)) {
        return false;
    }
    *pid = process;
    return true;
}

// Windows names no process by a number that kill() could test: there a
// killed run's temporaries stay.
void remove_stale_temporaries(const std::string& path) {
#if !defined(_WIN32)
    const PathParts parts = split_path(path);
    std::vector<std::string> names = stale_names(parts.folder);
    remove_temporaries_of(parts.folder, parts.base, &names);
#else
    (void)path;
#endif
}

void TemporaryFiles::remove_stale(const std::string& path) {
#if !defined(_WIN32)
    const PathParts parts = split_path(path);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto [found, first] = stale_.try_emplace(parts.folder);
    if (first) found->second = stale_names(parts.folder);
    remove_temporaries_of(parts.folder, parts.base, &found->second);
#else
    (void)path;
#endif
}

void TemporaryFiles::add(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.insert(path);
}

void TemporaryFiles::discard(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::remove(path.c_str());
    paths_.erase(path);
}

bool rename_into_place(const std::string& from, const std::string& to, bool replace) {
    if (replace) {
        std::error_code ec;
        std::filesystem::rename(from, to, ec);
        if (ec) errno = ec.value();
        return !ec;
    }
#if defined(_WIN32)
    // The C runtime's rename (MoveFile) refuses to replace a file.
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    std::error_code ec;
    if (std::filesystem::exists(to, ec)) errno = EEXIST;
    return false;
#else
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // Where the file system cannot rename so: a link is never made over a
    // name that exists.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
#endif
}

bool TemporaryFiles::commit(const std::string& path, const std::string& final_path, bool replace) {
    // Under the lock: an interruption either removes the temporary before the
    // rename or finds it gone after.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!rename_into_place(path, final_path, replace)) return false;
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
