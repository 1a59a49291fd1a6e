// The COM registry script: its grammar, parsed from a buffer.
//
//   HKCR                                    a root: HKCR HKCU HKLM HKU HKCC or
//   {                                       the HKEY_... names
//       [NoRemove|ForceRemove] Name [= s 'text' | = d 'number']
//       {
//           val Name = s 'text'             a named value (d: REG_DWORD)
//           ... nested keys ...
//       }
//   }
//
// Words are separated by white space; a name may be quoted ('a b'); inside
// quotes '' stands for one quote.  Replacements (%MODULE%) are made on the
// text before it is parsed, %% standing for one percent sign, and their
// values are not scanned again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellaac::rgs {

enum class Root { kClassesRoot, kCurrentUser, kLocalMachine, kUsers, kCurrentConfig };

enum class ValueType { kString, kDword };

struct Value {
    std::string name;  // empty for a key's default value
    ValueType type = ValueType::kString;
    std::string text;
    uint32_t number = 0;
};

struct Key {
    std::string name;
    bool no_remove = false;
    bool force_remove = false;
    bool has_default = false;
    Value default_value;
    std::vector<Value> values;
    std::vector<Key> children;
};

struct RootBlock {
    Root root = Root::kClassesRoot;
    std::vector<Key> keys;
};

struct Script {
    std::vector<RootBlock> roots;
};

struct Replacement {
    std::string_view name;
    std::string_view value;
};

inline constexpr size_t kMaxNesting = 64;

// Replaces every %NAME% by its value.  Fails on an unknown name or a lone %.
bool expand(std::string_view text, const std::vector<Replacement>& replacements, std::string* out,
            std::string* error);

// Parses expanded text.  On failure *error says where and why.
bool parse(std::string_view text, Script* script, std::string* error);

// Doubles every single quote, so that the text can stand inside a quoted
// script string.
std::string quote_for_script(std::string_view text);

}  // namespace vellaac::rgs
