#include "diagnostics/trace_log.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/debug_output.h"

namespace vellaac {

namespace {

// Tag 1 has no text of its own; its lines carry the bare name.
constexpr const char* kTagTexts[TraceLog::kPrefixCount] = {":::", "", ":E:", ":_:", ":D:"};

// Appending in text mode; only Windows tells text from binary.
#if defined(_WIN32)
constexpr const char* kAppendText = "at";
#else
constexpr const char* kAppendText = "a";
#endif

// A context set by SetContext and not yet consumed by a Print.
struct Context {
    uint32_t saved_error;
    int level;
    int tag;
    char where[TraceLog::kWhereBytes];
};

// One thread's contexts, a ring of which the oldest is overwritten when full.
// Thread storage, so that they end with their thread; nothing in it needs a
// destructor, so none is registered with the thread or the module.
struct ThreadContexts {
    Context entries[TraceLog::kMaxContexts];
    int oldest;
    int count;
};

thread_local ThreadContexts this_thread_contexts{};

// Appends text to the line at *used, truncating at the buffer's end.
void append(char* line, int* used, const char* text) {
    const int room = TraceLog::kLineBytes - *used;
    if (room <= 1) return;
    const int n = std::snprintf(line + *used, room, "%s", text);
    if (n < 0) return;
    *used += n < room ? n : room - 1;
}

}  // namespace

TraceLog* TraceLog::Instance() {
    // Static storage: built by the first caller (the language serialises
    // that), destroyed with the module's other statics when it is unloaded
    // or the process ends, so no allocation outlives the module.
    static TraceLog instance;
    return &instance;
}

TraceLog::TraceLog() {
    InitializeCriticalSection(&lock_);
    line_[0] = '\0';
    Configure("", 2);
}

TraceLog::~TraceLog() {
    DeleteCriticalSection(&lock_);
}

void TraceLog::Configure(const char* name, int debug_threshold) {
    EnterCriticalSection(&lock_);
    debug_threshold_ = debug_threshold;
    const std::string base = name != nullptr ? name : "";
    try {
        for (int tag = 0; tag < kPrefixCount; ++tag) prefixes_[tag] = base + kTagTexts[tag];
    } catch (const std::bad_alloc&) {
        // Prefixes that could not be built stay as they were.
    }
    LeaveCriticalSection(&lock_);
}

void TraceLog::set_file_path(const char* path) {
    EnterCriticalSection(&lock_);
    try {
        file_path_ = path != nullptr ? path : "";
    } catch (const std::bad_alloc&) {
        file_path_.clear();
    }
    LeaveCriticalSection(&lock_);
}

void TraceLog::set_file_threshold(int threshold) {
    EnterCriticalSection(&lock_);
    file_threshold_ = threshold;
    LeaveCriticalSection(&lock_);
}

int64_t TraceLog::log_position() {
    EnterCriticalSection(&lock_);
    const int64_t position = log_position_;
    LeaveCriticalSection(&lock_);
    return position;
}

void TraceLog::set_log_position(int64_t position) {
    EnterCriticalSection(&lock_);
    log_position_ = position;
    LeaveCriticalSection(&lock_);
}

void TraceLog::SetContext(int level, int tag, const char* where) {
    const uint32_t error = GetLastError();
    ThreadContexts& own = this_thread_contexts;
    if (own.count == kMaxContexts) {
        own.oldest = (own.oldest + 1) % kMaxContexts;
        --own.count;
    }
    Context& context = own.entries[(own.oldest + own.count) % kMaxContexts];
    ++own.count;
    context.saved_error = error;
    context.level = level;
    context.tag = tag;
    int n = 0;
    if (where != nullptr) {
        for (; n < kWhereBytes - 1 && where[n] != '\0'; ++n) context.where[n] = where[n];
    }
    context.where[n] = '\0';
    SetLastError(error);
}

int TraceLog::pending_contexts() {
    return this_thread_contexts.count;
}

void TraceLog::Print(TraceLog* log, const char* format, ...) {
    if (log == nullptr) return;
    va_list arguments;
    va_start(arguments, format);
    log->print_v(format, arguments);
    va_end(arguments);
}

void TraceLog::print_line(int level, int tag, const char* format, ...) {
    const uint32_t error = GetLastError();
    va_list arguments;
    va_start(arguments, format);
    EnterCriticalSection(&lock_);
    try {
        emit(level, tag, "", format, arguments);
    } catch (const std::bad_alloc&) {
        // The message is lost.
    }
    LeaveCriticalSection(&lock_);
    va_end(arguments);
    SetLastError(error);
}

bool TraceLog::compose(int tag, const char* where, const char* format, va_list arguments) {
    int used = 0;
    line_[0] = '\0';
    if (tag >= 0 && tag < kPrefixCount) append(line_, &used, prefixes_[tag].c_str());
    if (where[0] != '\0') {
        append(line_, &used, where);
        append(line_, &used, " - ");
    }
    if (format == nullptr) return true;
    const int room = kLineBytes - used;
    if (room <= 1) return true;
    // A longer message is cut at the buffer's end.
    return std::vsnprintf(line_ + used, room, format, arguments) >= 0;
}

void TraceLog::emit(int level, int tag, const char* where, const char* format, va_list arguments) {
    const bool to_debugger = debug_threshold_ >= level;
    const bool to_file = file_threshold_ >= level;
    if (!to_debugger && !to_file) return;
    if (!compose(tag, where, format, arguments)) return;
    if (to_debugger) WriteDebugger(line_);
    if (to_file) WriteFile(line_);
}

void TraceLog::print_v(const char* format, va_list arguments) {
    // Without a context of this thread the message is level 0, tag 0, and
    // the caller's last-error value is the one to give back.  The newest
    // context is taken out before the message goes, so that an output that
    // logs again finds the ones before it.
    Context context{GetLastError(), 0, 0, {}};
    ThreadContexts& own = this_thread_contexts;
    if (own.count > 0) {
        --own.count;
        context = own.entries[(own.oldest + own.count) % kMaxContexts];
    }
    EnterCriticalSection(&lock_);
    try {
        emit(context.level, context.tag, context.where, format, arguments);
    } catch (const std::bad_alloc&) {
        // The message is lost; the context is consumed all the same.
    }
    LeaveCriticalSection(&lock_);
    SetLastError(context.saved_error);
}

void TraceLog::WriteDebugger(const char* text) {
    OutputDebugStringA(text);
    OutputDebugStringA("\n");
}

bool TraceLog::WriteFile(const char* text) {
    const DWORD error = GetLastError();
    bool written = false;
    EnterCriticalSection(&lock_);
    try {
        if (!file_path_.empty() && text != nullptr) {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
#if defined(_WIN32)
            localtime_s(&local, &now);
#else
            localtime_r(&now, &local);
#endif
            char stamp[32];
            std::snprintf(stamp, sizeof(stamp), "%02d/%02d/%02d %02d:%02d:%02d", local.tm_mon + 1,
                          local.tm_mday, local.tm_year % 100, local.tm_hour, local.tm_min,
                          local.tm_sec);

            if (log_position_ > kRotateBytes) {
                log_position_ = 0;
                std::error_code ignored;
                std::filesystem::copy_file(file_path_, file_path_ + ".bak",
                                           std::filesystem::copy_options::overwrite_existing,
                                           ignored);
                if (std::FILE* file = std::fopen(file_path_.c_str(), "w")) {
                    std::fputs("\n", file);
                    const long position = std::ftell(file);
                    log_position_ = position > 0 ? position : 0;
                    std::fclose(file);
                }
            }

            if (std::FILE* file = std::fopen(file_path_.c_str(), kAppendText)) {
                written = std::fprintf(file, "%s %s\n", stamp, text) >= 0;
                const long position = std::ftell(file);
                log_position_ = position > 0 ? position : 0;
                // A line that cannot be flushed is not written either.
                written = std::fclose(file) == 0 && written;
            }
        }
    } catch (const std::exception&) {
        written = false;
    }
    LeaveCriticalSection(&lock_);
    SetLastError(error);
    return written;
}

}  // namespace vellaac
