/*
 * Shares standard error between the worker threads' messages and a progress bar redrawn by a
 * background thread, with mutex_ held for each write. A message wipes the bar first and a later
 * redraw puts it back. The work and file totals are plain fields, so they must be set before
 * start(); the counters that workers advance are atomic.
 */
#include "tools/vellaac/console.h"

#include <algorithm>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define VELLAAC_ISATTY _isatty
#else
#include <unistd.h>
#define VELLAAC_ISATTY isatty
#endif

namespace vellaac {

// Descriptor 2 is standard error, so the bar still shows when the PCM goes down a pipe from
// standard output.
Console::Console(bool progress) : progress_(progress && VELLAAC_ISATTY(2)) {}

Console::~Console() {
    stop();
}

void Console::line(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    clear_bar();
    std::fprintf(stderr, "vellaac: %s\n", text.c_str());
    std::fflush(stderr);
}

void Console::start() {
    if (!progress_) return;
    started_ = Clock::now();
    thread_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            // Waiting gives up the mutex, so line() can print between redraws.
            wake_.wait_for(lock, std::chrono::milliseconds(100));
            if (stopping_) break;
            if (Clock::now() - started_ > std::chrono::seconds(1)) draw_bar();
        }
        clear_bar();
    });
}

void Console::stop() {
    // Covers a bar that was never started, and the destructor's call after an earlier stop().
    if (!thread_.joinable()) return;
    {
        // Released before join(): the bar's thread needs the mutex to wake and leave.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Console::draw_bar() {
    const int64_t done = done_.load(std::memory_order_relaxed);
    char text[192];
    int used = 0;
    if (unknown_total_ || total_ <= 0) {
        used = std::snprintf(text, sizeof text, "\r%lld frames", static_cast<long long>(done));
    } else {
        constexpr int kWidth = 30;
        const double fraction = std::min(1.0, static_cast<double>(done) / total_);
        const int filled = static_cast<int>(fraction * kWidth);
        char bar[kWidth + 1];
        for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
        bar[kWidth] = '\0';
        used =
            std::snprintf(text, sizeof text, "\r[%s] %3d%%", bar, static_cast<int>(fraction * 100));
        // The time left at the pace so far, once there is a pace.
        const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
        if (fraction > 0.01 && fraction < 1.0 && used > 0) {
            // Ten seconds in with a quarter done: 10 * 0.75 / 0.25 = 30, shown as 0:30.
            const int64_t left = static_cast<int64_t>(elapsed * (1 - fraction) / fraction + 0.5);
            used += std::snprintf(text + used, sizeof text - static_cast<size_t>(used),
                                  "  ETA %lld:%02lld", static_cast<long long>(left / 60),
                                  static_cast<long long>(left % 60));
        }
    }
    // snprintf returns the length it wanted, so used could exceed the buffer.
    if (files_total_ > 1 && used > 0 && static_cast<size_t>(used) < sizeof text) {
        std::snprintf(text + used, sizeof text - static_cast<size_t>(used), "  %zu/%zu files",
                      files_done_.load(std::memory_order_relaxed), files_total_);
    }
    std::fputs(text, stderr);
    std::fflush(stderr);
    bar_shown_ = true;
}

void Console::clear_bar() {
    // Keeps escape codes out of a redirected standard error, where no bar is drawn.
    if (!bar_shown_) return;
    std::fputs("\r\033[K", stderr);
    bar_shown_ = false;
}

}  // namespace vellaac
