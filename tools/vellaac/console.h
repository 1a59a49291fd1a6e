// The program's standard error while files decode on several threads: whole
// "vellaac: ..." lines, and the progress bar that shares the terminal line
// with them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vellaac {

class Console {
  public:
    // The bar is shown only when asked for and standard error is a terminal.
    explicit Console(bool progress);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void line(const std::string& text);

    // Work to do, in access units; -1 where a file does not say.
    void add_total(int64_t units) {
        if (units < 0) {
            unknown_total_ = true;
        } else {
            total_ += units;
        }
    }
    // Counted only for the bar: with none, the workers share no counter.
    void advance() {
        if (progress_) done_.fetch_add(1, std::memory_order_relaxed);
    }
    void set_files(size_t total) { files_total_ = total; }
    void file_done() {
        if (progress_) files_done_.fetch_add(1, std::memory_order_relaxed);
    }
    bool shows_progress() const { return progress_; }

    // Redraws the bar about ten times a second once the work has run for a
    // second, until stop() is called.
    void start();
    void stop();

  private:
    using Clock = std::chrono::steady_clock;

    void draw_bar();
    void clear_bar();

    const bool progress_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool stopping_ = false;
    bool bar_shown_ = false;
    Clock::time_point started_;
    int64_t total_ = 0;
    bool unknown_total_ = false;
    std::atomic<int64_t> done_{0};
    size_t files_total_ = 0;
    std::atomic<size_t> files_done_{0};
};

}  // namespace vellaac
