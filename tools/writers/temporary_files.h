// The temporaries that outputs are written to before they are renamed into
// place, so that an interrupted run can remove them: an existing file keeps
// its content until a decode has finished, and an interruption leaves no
// half-written file behind.
//
//   vellaac::TemporaryFiles temps;
//   vellaac::InterruptCleanup cleanup(&temps);  // before any thread starts
//   ... PcmWriter::open(path, ..., &temps) ...
//   SIGINT or SIGTERM: every registered temporary is removed, exit 130.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vellaac {

// Exit status after an interruption (128 + SIGINT, as shells report it).
inline constexpr int kInterruptedStatus = 130;

// The longest file name a folder may hold where the system cannot say.
inline constexpr size_t kDefaultNameLimit = 255;

// The name of the temporary that output file base (a name without folders)
// is written through: "base.vellaac-PID-N-K.part", where N tells the writers
// of one process apart and K counts attempts at a free name.  Where the whole
// would exceed limit bytes, base is cut at a UTF-8 character boundary to the
// longest piece that fits, so that any name that fits the folder has a
// temporary that fits too.
std::string temporary_name(std::string_view base, long long pid, unsigned long writer, int attempt,
                           size_t limit = kDefaultNameLimit);
// The temporary beside path (a file's path) under temporary_name, for the
// limit of path's folder.
std::string temporary_path(const std::string& path, long long pid, unsigned long writer,
                           int attempt);
// Whether name is one that temporary_name makes for base and limit; if so,
// *pid is the process that made it.
bool is_temporary_of(std::string_view name, std::string_view base, size_t limit, long long* pid);
// Removes the temporaries of path (its folder's entries of path's pattern)
// whose process no longer runs: a run that was killed could not remove its
// own.  Those of running processes, whoever owns them, are left alone.  On
// Windows nothing is removed: there is no kill(pid, 0) to ask whether a
// process runs.
void remove_stale_temporaries(const std::string& path);

// Renames from to to in one step: replacing a file there (MoveFileEx with
// replacement on Windows, where std::rename refuses to), or with replace
// false never (false with errno EEXIST when to exists, also when it appears
// at the last moment).  False, with errno, when the rename fails.
bool rename_into_place(const std::string& from, const std::string& to, bool replace = true);

class TemporaryFiles {
  public:
    void add(const std::string& path);
    // Removes the file and forgets it.
    void discard(const std::string& path);
    // Renames the temporary to final_path (as rename_into_place) and forgets
    // it; false, with errno, when the rename fails (the temporary is then
    // left for discard()).
    bool commit(const std::string& path, const std::string& final_path, bool replace = true);
    // Removes every registered temporary; returns how many there were.
    size_t remove_all();
    // remove_stale_temporaries(path), reading each folder once a run: the
    // temporaries of dead processes found there the first time serve every
    // later output in it, so that a run of many outputs to one folder does
    // not read it once for each.
    void remove_stale(const std::string& path);

  private:
    std::mutex mutex_;
    std::set<std::string> paths_;
    // By folder, the temporaries of dead processes not yet removed.
    std::map<std::string, std::vector<std::string>> stale_;
};

// While alive, SIGINT and SIGTERM remove the temporaries and end the program
// with kInterruptedStatus.  Off Windows the signals are blocked in every
// thread started after construction and taken by a thread of its own, so the
// clean-up runs as ordinary code, not in a signal handler.
class InterruptCleanup {
  public:
    explicit InterruptCleanup(TemporaryFiles* files);
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

  private:
    TemporaryFiles* files_;
#if !defined(_WIN32)
    std::thread watcher_;
    // Set before the destructor wakes the watcher, so that the wake is not
    // taken for an interruption.
    std::atomic<bool> stopping_{false};
    bool installed_ = false;
#endif
};

}  // namespace vellaac
