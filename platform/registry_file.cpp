#include "platform/registry_file.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vellaac::registry {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";

constexpr const char* kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                                "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                                                "HKEY_CURRENT_CONFIG"};

char fold(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted string at s[0] == '"'; \\ and \" are the only escapes.
// Advances s past the closing quote.
bool read_quoted(std::string_view* s, std::string* out) {
    out->clear();
    size_t i = 1;
    while (i < s->size()) {
        const char c = (*s)[i];
        if (c == '"') {
            s->remove_prefix(i + 1);
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= s->size()) return false;
            const char e = (*s)[i + 1];
            if (e != '\\' && e != '"') return false;
            out->push_back(e);
            i += 2;
            continue;
        }
        out->push_back(c);
        ++i;
    }
    return false;
}

// Parses the comma-separated bytes of a hex value (continuations already
// joined).
bool read_hex_bytes(std::string_view s, std::vector<uint8_t>* out) {
    out->clear();
    s = trim(s);
    if (s.empty()) return true;
    while (true) {
        s = trim(s);
        size_t n = 0;
        int v = 0;
        while (n < s.size() && n < 3 && hex_digit(s[n]) >= 0) {
            v = v * 16 + hex_digit(s[n]);
            ++n;
        }
        if (n == 0 || n > 2) return false;
        out->push_back(static_cast<uint8_t>(v));
        s.remove_prefix(n);
        s = trim(s);
        if (s.empty()) return true;
        if (s.front() != ',') return false;
        s.remove_prefix(1);
    }
}

bool parse_hex_number(std::string_view s, uint32_t* out) {
    if (s.empty() || s.size() > 8) return false;
    uint32_t v = 0;
    for (char c : s) {
        const int d = hex_digit(c);
        if (d < 0) return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
}

bool string_representable(const std::vector<uint8_t>& data) {
    if (data.empty() || data.back() != 0) return false;
    for (size_t i = 0; i + 1 < data.size(); ++i) {
        const uint8_t c = data[i];
        if (c < 0x20 && c != '\t') return false;
    }
    return true;
}

void append_quoted(std::string* out, std::string_view s) {
    out->push_back('"');
    for (char c : s) {
        if (c == '\\' || c == '"') out->push_back('\\');
        out->push_back(c);
    }
    out->push_back('"');
}

void append_hex(std::string* out, const std::vector<uint8_t>& data, size_t line_start) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        out->push_back(kDigits[data[i] >> 4]);
        out->push_back(kDigits[data[i] & 15]);
        if (i + 1 < data.size()) {
            out->push_back(',');
            // Wrap as regedit does, so that lines stay readable.
            if (out->size() - line_start > 76) {
                out->append("\\\n  ");
                line_start = out->size() - 2;
            }
        }
    }
}

void append_value(std::string* out, const Value& v) {
    const size_t line_start = out->size();
    if (v.name.empty()) {
        out->push_back('@');
    } else {
        append_quoted(out, v.name);
    }
    out->push_back('=');
    if (v.type == 1 && string_representable(v.data)) {
        append_quoted(
            out, std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
    } else if (v.type == 4 && v.data.size() == 4) {
        const uint32_t d =
            static_cast<uint32_t>(v.data[0]) | (static_cast<uint32_t>(v.data[1]) << 8) |
            (static_cast<uint32_t>(v.data[2]) << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
        char buf[16];
        static constexpr char kDigits[] = "0123456789abcdef";
        for (int i = 0; i < 8; ++i) buf[i] = kDigits[(d >> (28 - 4 * i)) & 15];
        out->append("dword:");
        out->append(buf, 8);
    } else {
        if (v.type == 3) {
            out->append("hex:");
        } else {
            char buf[24];
            static constexpr char kDigits[] = "0123456789abcdef";
            int n = 0;
            uint32_t t = v.type;
            do {
                buf[n++] = kDigits[t & 15];
                t >>= 4;
            } while (t != 0);
            out->append("hex(");
            while (n > 0) out->push_back(buf[--n]);
            out->append("):");
        }
        append_hex(out, v.data, line_start);
    }
    out->push_back('\n');
}

void append_key(std::string* out, const Key& key, std::string* path, bool is_root) {
    if (!is_root || !key.values().empty()) {
        out->push_back('[');
        out->append(*path);
        out->append("]\n");
        for (const Value& v : key.values()) append_value(out, v);
        out->push_back('\n');
    }
    for (const auto& [name, child] : key.children) {
        const size_t mark = path->size();
        path->push_back('\\');
        path->append(child->name);
        append_key(out, *child, path, false);
        path->resize(mark);
    }
}

}  // namespace

bool names_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

bool NameLess::operator()(const std::string& a, const std::string& b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(fold(a[i]));
        const unsigned char y = static_cast<unsigned char>(fold(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

Key::Key(const Key& other)
    : name(other.name), values_(other.values_), value_index_(other.value_index_) {
    for (const auto& [child_name, child] : other.children) {
        children.emplace(child_name, std::make_unique<Key>(*child));
    }
}

Key* Key::child(std::string_view child_name) const {
    auto it = children.find(std::string(child_name));
    return it == children.end() ? nullptr : it->second.get();
}

Key* Key::add_child(std::string_view child_name, bool* created) {
    std::string name(child_name);
    auto it = children.find(name);
    if (it != children.end()) {
        if (created) *created = false;
        return it->second.get();
    }
    auto key = std::make_unique<Key>();
    key->name = name;
    Key* raw = key.get();
    children.emplace(std::move(name), std::move(key));
    if (created) *created = true;
    return raw;
}

bool Key::remove_child(std::string_view child_name) {
    return children.erase(std::string(child_name)) > 0;
}

const Value* Key::value(std::string_view value_name) const {
    auto it = value_index_.find(std::string(value_name));
    return it == value_index_.end() ? nullptr : &values_[it->second];
}

bool Key::set_value(std::string_view value_name, uint32_t type, const uint8_t* data, size_t size) {
    auto it = value_index_.find(std::string(value_name));
    if (it != value_index_.end()) {
        Value& v = values_[it->second];
        if (v.type == type && v.data.size() == size &&
            (size == 0 || std::memcmp(v.data.data(), data, size) == 0)) {
            return false;
        }
        v.type = type;
        v.data.assign(data, data + size);
        return true;
    }
    Value v;
    v.name = std::string(value_name);
    v.type = type;
    v.data.assign(data, data + size);
    value_index_.emplace(v.name, values_.size());
    values_.push_back(std::move(v));
    return true;
}

bool Key::remove_value(std::string_view value_name) {
    auto it = value_index_.find(std::string(value_name));
    if (it == value_index_.end()) return false;
    const size_t position = it->second;
    value_index_.erase(it);
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(position));
    for (auto& [name, index] : value_index_) {
        if (index > position) --index;
    }
    return true;
}

const char* root_name(Root root) {
    return kRootNames[static_cast<int>(root)];
}

bool root_from_name(std::string_view name, Root* root) {
    for (int i = 0; i < kRootCount; ++i) {
        if (names_equal(name, kRootNames[i])) {
            *root = static_cast<Root>(i);
            return true;
        }
    }
    return false;
}

bool valid_key_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxKeyNameLength) return false;
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\\') return false;
    }
    return true;
}

bool valid_value_name(std::string_view name) {
    if (name.size() > kMaxValueNameLength) return false;
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
    }
    return true;
}

Hive::Hive() {
    for (int i = 0; i < kRootCount; ++i) roots[i].name = kRootNames[i];
}

bool parse(std::string_view text, Hive* hive, std::string* error) {
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) {
        text.remove_prefix(3);
    }
    size_t line_number = 0;
    auto fail = [&](const char* why) {
        if (error) *error = "line " + std::to_string(line_number) + ": " + why;
        return false;
    };
    auto next_line = [&](std::string_view* line) {
        if (text.empty()) return false;
        const size_t end = text.find('\n');
        *line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++line_number;
        return true;
    };

    std::string_view line;
    bool have_header = false;
    while (next_line(&line)) {
        line = trim(line);
        if (line.empty()) continue;
        if (line != kHeader && line != kOldHeader) return fail("not a registry file");
        have_header = true;
        break;
    }
    if (!have_header) return true;

    Key* current = nullptr;
    std::string name;
    std::string joined;
    std::string str;
    std::vector<uint8_t> bytes;
    while (next_line(&line)) {
        line = trim(line);
        if (line.empty() || line.front() == ';') continue;

        if (line.front() == '[') {
            if (line.back() != ']') return fail("section without ']'");
            std::string_view path = line.substr(1, line.size() - 2);
            const size_t sep = path.find('\\');
            Root root;
            if (!root_from_name(path.substr(0, sep), &root)) return fail("unknown root key");
            current = &hive->root(root);
            if (sep != std::string_view::npos) {
                std::string_view rest = path.substr(sep + 1);
                size_t depth = 0;
                while (true) {
                    const size_t end = rest.find('\\');
                    const std::string_view component = rest.substr(0, end);
                    if (!valid_key_name(component)) return fail("invalid key name");
                    if (++depth > kMaxDepth) return fail("key path too deep");
                    current = current->add_child(component);
                    if (end == std::string_view::npos) break;
                    rest.remove_prefix(end + 1);
                }
            }
            continue;
        }

        if (line.front() != '@' && line.front() != '"') return fail("unrecognised line");
        if (current == nullptr) return fail("value outside a section");
        std::string_view rest = line;
        if (rest.front() == '@') {
            name.clear();
            rest.remove_prefix(1);
        } else {
            if (!read_quoted(&rest, &name)) return fail("unterminated value name");
            if (name.empty()) return fail("empty value name");
            if (!valid_value_name(name)) return fail("invalid value name");
        }
        rest = trim(rest);
        if (rest.empty() || rest.front() != '=') return fail("'=' expected");
        rest = trim(rest.substr(1));

        if (!rest.empty() && rest.front() == '"') {
            if (!read_quoted(&rest, &str)) return fail("unterminated string");
            if (!trim(rest).empty()) return fail("text after string");
            current->set_value(name, 1, reinterpret_cast<const uint8_t*>(str.c_str()),
                               str.size() + 1);
            continue;
        }
        if (rest.substr(0, 6) == "dword:") {
            uint32_t d;
            if (!parse_hex_number(rest.substr(6), &d)) return fail("bad dword");
            const uint8_t le[4] = {static_cast<uint8_t>(d), static_cast<uint8_t>(d >> 8),
                                   static_cast<uint8_t>(d >> 16), static_cast<uint8_t>(d >> 24)};
            current->set_value(name, 4, le, 4);
            continue;
        }
        if (rest.substr(0, 3) == "hex") {
            rest.remove_prefix(3);
            uint32_t type = 3;
            if (!rest.empty() && rest.front() == '(') {
                const size_t close = rest.find(')');
                if (close == std::string_view::npos) return fail("bad hex type");
                if (!parse_hex_number(rest.substr(1, close - 1), &type)) {
                    return fail("bad hex type");
                }
                rest.remove_prefix(close + 1);
            }
            if (rest.empty() || rest.front() != ':') return fail("':' expected");
            rest.remove_prefix(1);
            joined.assign(rest);
            while (!joined.empty() && joined.back() == '\\') {
                joined.pop_back();
                std::string_view more;
                if (!next_line(&more)) return fail("continuation at end of file");
                joined.append(trim(more));
            }
            if (!read_hex_bytes(joined, &bytes)) return fail("bad hex data");
            current->set_value(name, type, bytes.data(), bytes.size());
            continue;
        }
        return fail("unrecognised value data");
    }
    return true;
}

std::string format(const Hive& hive) {
    std::string out;
    out.append(kHeader);
    out.append("\n\n");
    std::string path;
    for (int i = 0; i < kRootCount; ++i) {
        path = kRootNames[i];
        append_key(&out, hive.roots[i], &path, true);
    }
    return out;
}

}  // namespace vellaac::registry
