// The trace log: prefixes, thresholds, stacked contexts, the caller's
// last-error value, and the log file with its rotation.
#include "diagnostics/trace_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync.h"

#if !defined(_WIN32)
#include <unistd.h>

namespace vellaac {
namespace {

namespace fs = std::filesystem;

// A file that does not exist gives an empty vector, because getline fails at once. The tests use
// that as "nothing was written". Empty lines are kept, which the rotation test needs.
std::vector<std::string> read_lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Sends the debugger channel to a file of the test's own and restores the
// log's settings afterwards.
class TraceLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test runs going on at the same time apart, and the test name keeps
        // the tests of one process apart.
        std::string tag = std::to_string(::getpid()) + "_" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterised test's name holds a slash, as in LineIsPrefixWhereAndText/0, which the
        // path would take for a directory.
        for (char& c : tag) {
            if (c == '/') c = '_';
        }
        debugger_ = fs::temp_directory_path() / ("vellaac_dbg_" + tag);
        file_ = fs::temp_directory_path() / ("vellaac_log_" + tag);
        // Files left by an earlier run that did not reach TearDown would add their lines to the
        // counts below.
        fs::remove(debugger_);
        fs::remove(file_);
        fs::remove(file_.string() + ".bak");
        ::setenv("VELLAAC_DEBUG_OUTPUT", debugger_.c_str(), 1);
        log_ = TraceLog::Instance();
        ASSERT_NE(log_, nullptr);
    }
    void TearDown() override {
        ::unsetenv("VELLAAC_DEBUG_OUTPUT");
        // The log is one object for the whole process, so settings left here would reach the next
        // test. Several tests never call Configure and count on the empty name and threshold 2.
        log_->Configure("", 2);
        log_->set_file_path("");
        log_->set_file_threshold(0);
        // The rotation test moves the position by hand. Left past the limit, it would make a later
        // test's first file write rotate.
        log_->set_log_position(0);
        fs::remove(debugger_);
        fs::remove(file_);
        fs::remove(file_.string() + ".bak");
    }
    std::vector<std::string> debugger_lines() const { return read_lines(debugger_); }

    fs::path debugger_;
    fs::path file_;
    TraceLog* log_ = nullptr;
};

TEST_F(TraceLogTest, InstanceIsOne) {
    EXPECT_EQ(TraceLog::Instance(), log_);
}

// One message's settings and the whole line they must give: name, then the tag's mark, then where
// followed by " - " unless it is empty, then the text.
struct PrefixCase {
    int tag;
    const char* where;
    const char* name;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the expected line for a failed case
// instead of the struct's raw bytes.
void PrintTo(const PrefixCase& c, std::ostream* os) {
    *os << c.expected;
}

class Prefixes : public TraceLogTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(Prefixes, LineIsPrefixWhereAndText) {
    const PrefixCase& c = GetParam();
    log_->Configure(c.name, 2);
    log_->SetContext(2, c.tag, c.where);
    TraceLog::Print(log_, "AUDIO size : %d", 128);
    EXPECT_EQ(debugger_lines(), std::vector<std::string>{c.expected});
}

// Tags 0, 2, 3 and 4 have marks, while 1 and the unlisted 9 give none. Without a mark nothing
// separates name and where, so tag 1 with "x" and "dec" starts the line "decx - ".
INSTANTIATE_TEST_SUITE_P(TraceLog, Prefixes,
                         ::testing::Values(PrefixCase{3, "", "", ":_:AUDIO size : 128"},
                                           PrefixCase{0, "", "", ":::AUDIO size : 128"},
                                           PrefixCase{2, "", "", ":E:AUDIO size : 128"},
                                           PrefixCase{4, "", "", ":D:AUDIO size : 128"},
                                           PrefixCase{1, "", "", "AUDIO size : 128"},
                                           PrefixCase{9, "", "", "AUDIO size : 128"},
                                           PrefixCase{3, "here", "", ":_:here - AUDIO size : 128"},
                                           PrefixCase{3, "", "dec", "dec:_:AUDIO size : 128"},
                                           PrefixCase{1, "x", "dec", "decx - AUDIO size : 128"}));

TEST_F(TraceLogTest, ThresholdsSelectOutputs) {
    struct Case {
        int debug_threshold;
        int level;
        bool shown;
    };
    // A message is shown when its level is at or below the threshold: with threshold 2, levels 2
    // and -1 appear and 3 does not.
    const Case cases[] = {{2, 2, true}, {2, 3, false}, {2, -1, true}, {5, 3, true}, {0, 1, false}};
    for (const Case& c : cases) {
        // Each case starts without a file, so the line count is that of its own message, and a
        // hidden one reads as 0 lines.
        fs::remove(debugger_);
        log_->Configure("", c.debug_threshold);
        SetLastError(1234);
        log_->SetContext(c.level, 3, "");
        // A value different from 1234 shows that Print puts back what SetContext saved rather than
        // merely leaving the current value alone.
        SetLastError(99);
        TraceLog::Print(log_, "x");
        // The value from before SetContext is back, whether or not anything
        // was written.
        EXPECT_EQ(GetLastError(), 1234u);
        EXPECT_EQ(debugger_lines().size(), c.shown ? 1u : 0u) << c.level;
    }
}

TEST_F(TraceLogTest, NestedContextsComeBackInOrder) {
    SetLastError(7);
    log_->SetContext(2, 0, "outer");
    SetLastError(8);
    // The contexts form a stack: this one saves 8 above the outer one's 7. The first Print takes
    // "inner" and restores 8, the second takes "outer" and restores 7.
    log_->SetContext(2, 4, "inner");
    TraceLog::Print(log_, "one");
    EXPECT_EQ(GetLastError(), 8u);
    TraceLog::Print(log_, "two");
    EXPECT_EQ(GetLastError(), 7u);
    EXPECT_EQ(debugger_lines(), (std::vector<std::string>{":D:inner - one", ":::outer - two"}));
}

TEST_F(TraceLogTest, LongLinesAreCut) {
    const std::string long_text(5000, 'a');
    log_->SetContext(2, 3, "");
    // The mark ":_:" counts towards the limit, so the whole line, not just the text, comes to
    // kLineBytes - 1 characters.
    TraceLog::Print(log_, "%s", long_text.c_str());
    // The context text has a smaller limit of its own, applied before the line is put together, so
    // " - x" still follows the cut text.
    log_->SetContext(2, 3, long_text.c_str());
    TraceLog::Print(log_, "x");
    const std::vector<std::string> lines = debugger_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), static_cast<size_t>(TraceLog::kLineBytes - 1));
    EXPECT_EQ(lines[1], ":_:" + std::string(TraceLog::kWhereBytes - 1, 'a') + " - x");
}

// A thread that sets contexts without printing holds only the newest
// kMaxContexts; the messages after those have none.
TEST_F(TraceLogTest, StackedContextsAreBounded) {
    constexpr int kSet = 1000000;
    for (int i = 0; i < kSet; ++i) {
        const std::string where = std::to_string(i);
        SetLastError(static_cast<DWORD>(i));
        // Contexts that must be dropped are all called "old", so one that outlived its place would
        // show up as a wrong line below.
        log_->SetContext(2, 3, i < kSet - TraceLog::kMaxContexts ? "old" : where.c_str());
    }
    EXPECT_EQ(TraceLog::pending_contexts(), TraceLog::kMaxContexts);
    std::vector<std::string> expected;
    for (int k = 0; k < TraceLog::kMaxContexts; ++k) {
        // The newest comes first: k = 0 expects 999999, k = 1 expects 999998. The number is both
        // the context text and the saved last-error value, so the two are checked as a pair.
        const int i = kSet - 1 - k;
        SetLastError(0);
        TraceLog::Print(log_, "x");
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(i));
        expected.push_back(":_:" + std::to_string(i) + " - x");
    }
    EXPECT_EQ(TraceLog::pending_contexts(), 0);
    SetLastError(5);
    TraceLog::Print(log_, "x");
    EXPECT_EQ(GetLastError(), 5u);
    expected.push_back(":::x");
    EXPECT_EQ(debugger_lines(), expected);
}

// Contexts a thread set and never printed end with it: threads started
// after it (which may get its identifier) print without them.
TEST_F(TraceLogTest, AThreadsContextsEndWithIt) {
    for (int round = 0; round < 8; ++round) {
        std::thread([this] {
            log_->SetContext(2, 4, "left");
            log_->SetContext(2, 4, "behind");
        }).join();
        // Starts at -1 so that the 0 expected below can only come from the second thread's own
        // assignment.
        int pending = -1;
        std::thread([&] {
            pending = TraceLog::pending_contexts();
            TraceLog::Print(log_, "fresh");
        }).join();
        EXPECT_EQ(pending, 0) << round;
    }
    EXPECT_EQ(debugger_lines(), std::vector<std::string>(8, ":::fresh"));
}

// The one-call form: level and tag as given, no context text, the caller's
// last-error value kept, and this thread's stacked contexts left alone.
TEST_F(TraceLogTest, OneCallLinesTakeNoContext) {
    struct Case {
        int level;
        int tag;
        const char* expected;  // null: below the threshold
    } cases[] = {{2, 3, ":_:AUDIO size : 128"},
                 {0, 2, ":E:AUDIO size : 128"},
                 {2, 1, "AUDIO size : 128"},
                 {3, 3, nullptr}};
    // Must survive the four calls below, including the one whose level 3 is above the threshold.
    // The count of 1 and the final Print show that it does.
    log_->SetContext(2, 4, "pending");
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SetLastError(42);
        log_->print_line(c.level, c.tag, "AUDIO size : %d", 128);
        EXPECT_EQ(GetLastError(), 42u) << c.level << " " << c.tag;
        if (c.expected != nullptr) expected.push_back(c.expected);
    }
    EXPECT_EQ(TraceLog::pending_contexts(), 1);
    TraceLog::Print(log_, "then");
    expected.push_back(":D:pending - then");
    EXPECT_EQ(debugger_lines(), expected);
}

// There is no output to compare: the test passes if the call returns.
TEST_F(TraceLogTest, NullLogIsIgnored) {
    TraceLog::Print(nullptr, "nothing %d", 1);
}

TEST_F(TraceLogTest, FileGetsDatedLines) {
    log_->set_file_path(file_.c_str());
    // Level 0 passes both thresholds, while the next message at level 2 passes only the
    // debugger's. Hence one line in the file and two in the debugger output.
    log_->SetContext(0, 2, "");
    TraceLog::Print(log_, "failed %d", 5);
    // Level 2 is above the file threshold of 0.
    log_->SetContext(2, 3, "");
    TraceLog::Print(log_, "quiet");
    const std::vector<std::string> lines = read_lines(file_);
    ASSERT_EQ(lines.size(), 1u);
    // "dd/dd/dd dd:dd:dd :E:failed 5"
    const std::string shape = "00/00/00 00:00:00 :E:failed 5";
    // The lengths are compared first, so the loop cannot index past the end of the line. Each '0'
    // in shape stands for any digit, and other characters must match exactly.
    bool matches = lines[0].size() == shape.size();
    for (size_t i = 0; matches && i < shape.size(); ++i) {
        matches = shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(lines[0][i])) != 0
                                  : lines[0][i] == shape[i];
    }
    EXPECT_TRUE(matches) << lines[0];
    // The position must follow the bytes really in the file, since it is what decides when to
    // rotate.
    EXPECT_EQ(log_->log_position(), static_cast<int64_t>(fs::file_size(file_)));
    EXPECT_EQ(debugger_lines().size(), 2u);

    log_->set_file_threshold(2);
    log_->SetContext(2, 3, "");
    TraceLog::Print(log_, "now too");
    EXPECT_EQ(read_lines(file_).size(), 2u);
}

TEST_F(TraceLogTest, FileRotatesBeyondTheLimit) {
    log_->set_file_path(file_.c_str());
    ASSERT_TRUE(log_->WriteFile("first"));
    ASSERT_TRUE(log_->WriteFile("second"));
    // Exactly at the limit nothing rotates.
    log_->set_log_position(TraceLog::kRotateBytes);
    ASSERT_TRUE(log_->WriteFile("third"));
    EXPECT_EQ(read_lines(file_).size(), 3u);
    EXPECT_FALSE(fs::exists(file_.string() + ".bak"));

    // One byte past the limit, set by hand to avoid writing that much. The check comes before the
    // write: "third" stays in the old file, now the backup, and "fourth" opens the new one after
    // an empty line.
    log_->set_log_position(TraceLog::kRotateBytes + 1);
    ASSERT_TRUE(log_->WriteFile("fourth"));
    const std::vector<std::string> backup = read_lines(file_.string() + ".bak");
    ASSERT_EQ(backup.size(), 3u);
    EXPECT_NE(backup[2].find(" third"), std::string::npos);
    const std::vector<std::string> lines = read_lines(file_);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "");
    EXPECT_NE(lines[1].find(" fourth"), std::string::npos);
}

// A line that is not written is reported, and the logger goes on.
TEST_F(TraceLogTest, UnwritableFileIsReported) {
    SetLastError(3);
    EXPECT_FALSE(log_->WriteFile("no path"));
    EXPECT_EQ(GetLastError(), 3u);
    // Nothing exists at file_ yet, so the directories above this path are missing and the file
    // cannot be opened.
    log_->set_file_path((file_ / "no" / "such" / "dir").c_str());
    EXPECT_FALSE(log_->WriteFile("lost"));
    EXPECT_EQ(GetLastError(), 3u);
    // Level 0 goes to both outputs, so this shows that the failing file does not hold back the
    // debugger line.
    log_->SetContext(0, 2, "");
    TraceLog::Print(log_, "still shown");
    EXPECT_EQ(GetLastError(), 3u);
    EXPECT_EQ(debugger_lines(), std::vector<std::string>{":E:still shown"});
    // A failed write does not switch the file off for good: a usable path is enough to write
    // again.
    log_->set_file_path(file_.c_str());
    EXPECT_TRUE(log_->WriteFile("written"));
}

// A message without a context of its own thread has level 0, tag 0 and no
// context text; the caller's last-error value is left alone.
TEST_F(TraceLogTest, PrintWithoutContext) {
    // Level 3 hides the message, but Print still takes its context off the stack. Otherwise the
    // next message would inherit level 3 and be hidden too.
    log_->SetContext(3, 4, "consumed");
    TraceLog::Print(log_, "hidden");
    SetLastError(11);
    TraceLog::Print(log_, "bare %d", 1);
    EXPECT_EQ(GetLastError(), 11u);
    EXPECT_EQ(debugger_lines(), std::vector<std::string>{":::bare 1"});
}

// Threads setting contexts and printing at once: every line carries the
// context its own thread set, and every thread gets its own last-error value
// back.
TEST_F(TraceLogTest, ThreadsPrintTheirOwnContexts) {
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::atomic<int> wrong_errors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string where = "thread " + std::to_string(t);
            for (int i = 0; i < kLines; ++i) {
                const DWORD mine = static_cast<DWORD>(1000 * t + i);
                SetLastError(mine);
                log_->SetContext(2, t % 2 == 0 ? 3 : 4, where.c_str());
                SetLastError(1);
                if (i % 10 == 0) {
                    // A nested context comes back to the outer one.
                    log_->SetContext(2, 0, "inner");
                    // Restores the 1 that was current when the inner context was set; the Print
                    // after it must then bring back mine.
                    TraceLog::Print(log_, "inner of %d", t);
                }
                TraceLog::Print(log_, "from %d", t);
                if (GetLastError() != mine) ++wrong_errors;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong_errors.load(), 0);
    std::vector<int> counts(kThreads, 0);
    int inner = 0;
    for (const std::string& line : debugger_lines()) {
        // Inner lines have the same context in every thread, so they are only counted, not
        // assigned to a thread.
        if (line.rfind(":::inner - inner of ", 0) == 0) {
            ++inner;
            continue;
        }
        bool matched = false;
        for (int t = 0; t < kThreads; ++t) {
            const std::string expected = std::string(t % 2 == 0 ? ":_:" : ":D:") + "thread " +
                                         std::to_string(t) + " - from " + std::to_string(t);
            // The whole line must match, such as ":D:thread 1 - from 1", so one thread's context
            // with another's text, or two lines run together, matches nothing.
            if (line == expected) {
                ++counts[t];
                matched = true;
            }
        }
        EXPECT_TRUE(matched) << line;
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(counts[t], kLines) << t;
    // Every tenth of 300 lines has an inner one, 30 per thread and 120 in all.
    EXPECT_EQ(inner, kThreads * kLines / 10);
}

}  // namespace
}  // namespace vellaac
#endif
