// JSON text for the program's machine-readable output (`info --json`): the
// little it needs, a string literal and a number, and nothing to parse.
#pragma once

#include <string>
#include <string_view>

namespace vellaac {

// text as a JSON string literal, quotes included.  Quotes, backslashes and
// control characters are escaped; bytes that are not UTF-8 (file names and
// tags may hold any) become U+FFFD, so that the result is always valid
// UTF-8 and valid JSON.
std::string json_string(std::string_view text);

// A finite number with the given digits after the point ("null" for one that
// is not finite, which JSON cannot hold).
std::string json_number(double value, int decimals);

}  // namespace vellaac
