// JSON string literals of any bytes: what `vellaac info --json` writes of
// file names, codecs and tags, which a hostile file may fill with anything.
#include "tools/vellaac/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct Case {
    const char* what;
    std::string text;
    const char* json;
};

// Every byte that is not valid UTF-8 is one U+FFFD (EF BF BD).
const Case kCases[] = {
    {"plain", "song.m4a", "\"song.m4a\""},
    {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
    {"control characters", std::string("\t\n\r\x01\x1f\x7f", 6), "\"\\t\\n\\r\\u0001\\u001F\x7f\""},
    {"nul", std::string("a\0b", 3), "\"a\\u0000b\""},
    {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5",
     "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\""},
    {"a lone continuation byte", "a\x80z", "\"a\xEF\xBF\xBDz\""},
    {"a lead byte at the end", "a\xE2\x82", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"overlong", "\xC0\xAF\xE0\x80\xAF",
     "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"latin-1", "caf\xE9", "\"caf\xEF\xBF\xBD\""},
};

TEST(Json, StringsOfAnyBytesAreValidJson) {
    for (const Case& c : kCases) EXPECT_EQ(vellaac::json_string(c.text), c.json) << c.what;
}

TEST(Json, NumbersThatJsonCannotHoldAreNull) {
    EXPECT_EQ(vellaac::json_number(1.0681179, 6), "1.068118");
    EXPECT_EQ(vellaac::json_number(-0.25, 1), "-0.2");
    EXPECT_EQ(vellaac::json_number(NAN, 3), "null");
    EXPECT_EQ(vellaac::json_number(INFINITY, 3), "null");
}

}  // namespace
