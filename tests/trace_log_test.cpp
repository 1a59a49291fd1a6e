// The trace log: prefixes, thresholds, stacked contexts, the caller's
// last-error value, and the log file with its rotation.
#include "diagnostics/trace_log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sync.h"

#if !defined(_WIN32)
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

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
        std::string tag = std::to_string(::getpid()) + "_" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : tag) {
            if (c == '/') c = '_';
        }
        debugger_ = fs::temp_directory_path() / ("vellaac_dbg_" + tag);
        file_ = fs::temp_directory_path() / ("vellaac_log_" + tag);
        fs::remove(debugger_);
        fs::remove(file_);
        fs::remove(file_.string() + ".bak");
        ::setenv("VELLAAC_DEBUG_OUTPUT", debugger_.c_str(), 1);
        log_ = TraceLog::Instance();
        ASSERT_NE(log_, nullptr);
    }
    void TearDown() override {
        ::unsetenv("VELLAAC_DEBUG_OUTPUT");
        log_->Configure("", 2);
        log_->SetFilePath("");
        log_->SetFileThreshold(0);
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

struct PrefixCase {
    int tag;
    const char* where;
    const char* name;
    const char* expected;
};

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
    const Case cases[] = {{2, 2, true}, {2, 3, false}, {2, -1, true}, {5, 3, true}, {0, 1, false}};
    for (const Case& c : cases) {
        fs::remove(debugger_);
        log_->Configure("", c.debug_threshold);
        SetLastError(1234);
        log_->SetContext(c.level, 3, "");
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
    TraceLog::Print(log_, "%s", long_text.c_str());
    const std::vector<std::string> lines = debugger_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), static_cast<size_t>(TraceLog::kLineBytes - 1));
}

TEST_F(TraceLogTest, NullLogIsIgnored) {
    TraceLog::Print(nullptr, "nothing %d", 1);
}

TEST_F(TraceLogTest, FileGetsDatedLines) {
    log_->SetFilePath(file_.c_str());
    log_->SetContext(0, 2, "");
    TraceLog::Print(log_, "failed %d", 5);
    // Level 2 is above the file threshold of 0.
    log_->SetContext(2, 3, "");
    TraceLog::Print(log_, "quiet");
    const std::vector<std::string> lines = read_lines(file_);
    ASSERT_EQ(lines.size(), 1u);
    // "dd/dd/dd dd:dd:dd :E:failed 5"
    const std::string shape = "00/00/00 00:00:00 :E:failed 5";
    bool matches = lines[0].size() == shape.size();
    for (size_t i = 0; matches && i < shape.size(); ++i) {
        matches = shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(lines[0][i])) != 0
                                  : lines[0][i] == shape[i];
    }
    EXPECT_TRUE(matches) << lines[0];
    EXPECT_EQ(log_->log_position(), static_cast<int64_t>(fs::file_size(file_)));
    EXPECT_EQ(debugger_lines().size(), 2u);

    log_->SetFileThreshold(2);
    log_->SetContext(2, 3, "");
    TraceLog::Print(log_, "now too");
    EXPECT_EQ(read_lines(file_).size(), 2u);
}

TEST_F(TraceLogTest, FileRotatesBeyondTheLimit) {
    log_->SetFilePath(file_.c_str());
    ASSERT_TRUE(log_->WriteFile("first"));
    ASSERT_TRUE(log_->WriteFile("second"));
    // Exactly at the limit nothing rotates.
    log_->set_log_position(TraceLog::kRotateBytes);
    ASSERT_TRUE(log_->WriteFile("third"));
    EXPECT_EQ(read_lines(file_).size(), 3u);
    EXPECT_FALSE(fs::exists(file_.string() + ".bak"));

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

TEST_F(TraceLogTest, UnwritableFileIsSkipped) {
    log_->SetFilePath((file_ / "no" / "such" / "dir").c_str());
    SetLastError(3);
    EXPECT_TRUE(log_->WriteFile("lost"));
    EXPECT_EQ(GetLastError(), 3u);
}

}  // namespace
#endif
