// The registry's in-memory form and its text file format, kept apart from
// file handling so that the parser can be run on any buffer.
//
// File format (the subset of Windows registry exports this system writes and
// reads):
//
//   Windows Registry Editor Version 5.00        (or REGEDIT4)
//
//   [HKEY_CLASSES_ROOT\Key\Subkey]
//   @="default value"
//   "Name"="text"                               REG_SZ; \\ and \" escaped
//   "Name"=dword:00990000                       REG_DWORD
//   "Name"=hex:01,02,ff                         REG_BINARY
//   "Name"=hex(7):61,00,00                      any other type, raw bytes
//
// Long hex lines continue after a trailing backslash.  Lines starting with
// ';' are comments.  Parents of a section exist implicitly; a key repeated in
// several sections merges, a value repeated keeps its last data.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vellaac::registry {

// Case-insensitive for ASCII letters; other bytes compare as they are.
bool names_equal(std::string_view a, std::string_view b);
struct NameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct Value {
    std::string name;  // empty for the default value
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

class Key {
  public:
    Key() = default;
    // A deep copy: the registry's tree is copied whole when a change starts
    // from the one last read.
    Key(const Key& other);
    Key& operator=(const Key&) = delete;

    std::string name;
    std::map<std::string, std::unique_ptr<Key>, NameLess> children;

    Key* child(std::string_view child_name) const;
    // Creates the child when missing; *created tells whether it did.
    Key* add_child(std::string_view child_name, bool* created = nullptr);
    bool remove_child(std::string_view child_name);
    // In the order they were first set.
    const std::vector<Value>& values() const { return values_; }
    const Value* value(std::string_view value_name) const;
    // Returns true when the stored value changed.
    bool set_value(std::string_view value_name, uint32_t type, const uint8_t* data, size_t size);
    bool remove_value(std::string_view value_name);

  private:
    std::vector<Value> values_;
    // Position of each value in values_, so that a key with many values is
    // read and changed without a search through all of them.
    std::map<std::string, size_t, NameLess> value_index_;
};

// The predefined roots, in the order of their handle values.
enum class Root { kClassesRoot, kCurrentUser, kLocalMachine, kUsers, kCurrentConfig };
inline constexpr int kRootCount = 5;
const char* root_name(Root root);
// Accepts the full names (HKEY_CLASSES_ROOT) case-insensitively.
bool root_from_name(std::string_view name, Root* root);

inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxValueNameLength = 16383;
inline constexpr size_t kMaxDepth = 512;

// A name the file format can hold: no control characters, and for keys no
// backslash and not empty.
bool valid_key_name(std::string_view name);
bool valid_value_name(std::string_view name);

struct Hive {
    Key roots[kRootCount];
    Hive();
    Key& root(Root r) { return roots[static_cast<int>(r)]; }
    const Key& root(Root r) const { return roots[static_cast<int>(r)]; }
};

// Parses the whole text into *hive (which must be fresh).  Returns false,
// with a reason and the 1-based line in *error, for anything it does not
// understand.  Text that is empty or only whitespace is an empty registry.
bool parse(std::string_view text, Hive* hive, std::string* error);

// The text form of the whole registry; parse() reads it back to an equal
// registry.
std::string format(const Hive& hive);

}  // namespace vellaac::registry
