// Process-wide diagnostic log with two outputs: the debugger channel and an
// optional text file with a size limit and one backup generation.
//
// A message is emitted in one call that gives its level and tag:
//
//   TraceLog::Instance()->print_line(level, tag, "format", ...);
//
// or in two, the context first and then the text:
//
//   TraceLog::Instance()->SetContext(level, tag, where);
//   TraceLog::Print(TraceLog::Instance(), "format", ...);
//
// Lower levels are more important.  A message reaches the debugger when its
// level is at most the debugger threshold, the file when it is at most the
// file threshold (and a file path is set).  The caller's last-error value is
// the same after these calls as before them.
//
// Contexts belong to the thread that sets them: a Print formats the newest
// context its own thread set, whatever other threads do in between, and
// gives that thread its own last-error value back.  A thread holds at most
// kMaxContexts of them (setting one more drops its oldest), and they end
// with the thread: a thread that exits without printing leaves nothing to
// another.  print_line neither reads nor leaves any.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "platform/sync.h"

namespace vellaac {

class TraceLog {
  public:
    static constexpr int kLineBytes = 2048;
    static constexpr int kPrefixCount = 5;
    // Contexts a thread may have set and not yet consumed.
    static constexpr int kMaxContexts = 16;
    // A context text is kept up to this many bytes, terminator included.
    static constexpr int kWhereBytes = 256;
    // The file is backed up and truncated once a write has left it beyond
    // this many bytes.
    static constexpr int64_t kRotateBytes = 1000000000;

    // The instance, created on first use and destroyed with the module (at
    // its unload or at process exit); never null.
    static TraceLog* Instance();

    // Sets the debugger threshold and rebuilds the line prefixes from name.
    void Configure(const char* name, int debug_threshold);
    // The context of this thread's next message.  Contexts set before an
    // earlier one was consumed are stacked and come back one per message;
    // beyond kMaxContexts the oldest is dropped.
    void SetContext(int level, int tag, const char* where);
    // Formats and emits a message under this thread's context, then
    // consumes it.  Without a context of this thread the message has level
    // 0, tag 0 and no context text.  A null log does nothing.
    static void Print(TraceLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Formats and emits a message of this level and tag without context
    // text, leaving this thread's contexts as they are.
    void print_line(int level, int tag, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // How many contexts this thread has set and not yet consumed.
    static int pending_contexts();

    void WriteDebugger(const char* text);
    // Appends "MM/DD/YY HH:MM:SS text" to the log file.  Returns false when
    // the line was not written: no path is set, or the file could not be
    // opened or written.
    bool WriteFile(const char* text);

    // File output is off until a path is set and the file threshold admits
    // the message's level.
    void set_file_path(const char* path);
    void set_file_threshold(int threshold);
    // Position reached by the last write to the file in this process.
    int64_t log_position();
    void set_log_position(int64_t position);

  private:
    TraceLog();
    ~TraceLog();
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;
    void print_v(const char* format, va_list arguments);
    bool compose(int tag, const char* where, const char* format, va_list arguments);
    void emit(int level, int tag, const char* where, const char* format, va_list arguments);

    CRITICAL_SECTION lock_;
    char line_[kLineBytes];
    std::string file_path_;
    int debug_threshold_ = 2;
    int file_threshold_ = 0;
    std::string prefixes_[kPrefixCount];
    int64_t log_position_ = 0;
};

}  // namespace vellaac
