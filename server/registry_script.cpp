#include "server/registry_script.h"

namespace vellaac::rgs {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

struct RootName {
    const char* short_name;
    const char* long_name;
    Root root;
};

constexpr RootName kRoots[] = {
    {"HKCR", "HKEY_CLASSES_ROOT", Root::kClassesRoot},
    {"HKCU", "HKEY_CURRENT_USER", Root::kCurrentUser},
    {"HKLM", "HKEY_LOCAL_MACHINE", Root::kLocalMachine},
    {"HKU", "HKEY_USERS", Root::kUsers},
    {"HKCC", "HKEY_CURRENT_CONFIG", Root::kCurrentConfig},
};

struct Token {
    enum Kind { kEnd, kWord, kQuoted } kind = kEnd;
    std::string text;
    size_t offset = 0;
};

class Parser {
  public:
    Parser(std::string_view text, std::string* error) : text_(text), error_(error) {}

    bool parse(Script* script) {
        if (!next()) return false;
        while (token_.kind != Token::kEnd) {
            RootBlock block;
            if (token_.kind != Token::kWord || !root(token_.text, &block.root)) {
                return fail("root key expected");
            }
            if (!next()) return false;
            if (!is_word("{")) return fail("'{' expected");
            if (!next()) return false;
            while (!is_word("}")) {
                if (token_.kind == Token::kEnd) return fail("'}' expected");
                Key key;
                if (!parse_key(&key, 1)) return false;
                block.keys.push_back(std::move(key));
            }
            if (!next()) return false;
            script->roots.push_back(std::move(block));
        }
        return true;
    }

  private:
    bool fail(const char* why) {
        if (error_) *error_ = "offset " + std::to_string(token_.offset) + ": " + why;
        return false;
    }

    bool is_word(std::string_view word) const {
        return token_.kind == Token::kWord && token_.text == word;
    }

    static bool root(std::string_view name, Root* root) {
        for (const RootName& r : kRoots) {
            if (equal_ignoring_case(name, r.short_name) || equal_ignoring_case(name, r.long_name)) {
                *root = r.root;
                return true;
            }
        }
        return false;
    }

    bool next() {
        while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
        token_.offset = pos_;
        token_.text.clear();
        if (pos_ >= text_.size()) {
            token_.kind = Token::kEnd;
            return true;
        }
        if (text_[pos_] == '\'') {
            token_.kind = Token::kQuoted;
            ++pos_;
            while (true) {
                if (pos_ >= text_.size()) return fail("unterminated string");
                if (text_[pos_] == '\'') {
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                        token_.text.push_back('\'');
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    return true;
                }
                token_.text.push_back(text_[pos_++]);
            }
        }
        token_.kind = Token::kWord;
        while (pos_ < text_.size() && !is_space(text_[pos_]) && text_[pos_] != '\'') {
            // A NUL byte is neither white space nor part of a name.
            if (text_[pos_] == '\0') return fail("NUL in script");
            token_.text.push_back(text_[pos_++]);
        }
        return true;
    }

    bool name_token(std::string* name) {
        if (token_.kind == Token::kQuoted) {
            *name = token_.text;
        } else if (token_.kind == Token::kWord && !is_word("{") && !is_word("}") && !is_word("=")) {
            *name = token_.text;
        } else {
            return fail("name expected");
        }
        return true;
    }

    // After '=': a type letter and a quoted value.
    bool parse_value_data(Value* value) {
        if (token_.kind != Token::kWord) return fail("value type expected");
        if (equal_ignoring_case(token_.text, "s")) {
            value->type = ValueType::kString;
        } else if (equal_ignoring_case(token_.text, "d")) {
            value->type = ValueType::kDword;
        } else {
            return fail("unsupported value type");
        }
        if (!next()) return false;
        if (token_.kind != Token::kQuoted) return fail("quoted value expected");
        value->text = token_.text;
        if (value->type == ValueType::kDword && !number(value->text, &value->number)) {
            return fail("bad number");
        }
        return next();
    }

    static bool number(std::string_view text, uint32_t* out) {
        uint64_t v = 0;
        int base = 10;
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            base = 16;
            text.remove_prefix(2);
        }
        if (text.empty()) return false;
        for (char c : text) {
            int d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (base == 16 && c >= 'a' && c <= 'f') {
                d = c - 'a' + 10;
            } else if (base == 16 && c >= 'A' && c <= 'F') {
                d = c - 'A' + 10;
            } else {
                return false;
            }
            v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
            if (v > 0xFFFFFFFFu) return false;
        }
        *out = static_cast<uint32_t>(v);
        return true;
    }

    static bool valid_key_name(std::string_view name) {
        if (name.empty() || name.size() > 255) return false;
        for (char c : name) {
            if (static_cast<unsigned char>(c) < 0x20 || c == '\\') return false;
        }
        return true;
    }

    bool parse_key(Key* key, size_t depth) {
        if (depth > kMaxNesting) return fail("keys nested too deeply");
        while (token_.kind == Token::kWord) {
            if (equal_ignoring_case(token_.text, "NoRemove")) {
                key->no_remove = true;
            } else if (equal_ignoring_case(token_.text, "ForceRemove")) {
                key->force_remove = true;
            } else if (equal_ignoring_case(token_.text, "Delete") ||
                       equal_ignoring_case(token_.text, "val")) {
                return fail("unsupported key marker");
            } else {
                break;
            }
            if (!next()) return false;
        }
        if (!name_token(&key->name)) return false;
        if (!valid_key_name(key->name)) return fail("invalid key name");
        if (!next()) return false;
        if (is_word("=")) {
            if (!next()) return false;
            key->has_default = true;
            if (!parse_value_data(&key->default_value)) return false;
        }
        if (!is_word("{")) return true;
        if (!next()) return false;
        while (!is_word("}")) {
            if (token_.kind == Token::kEnd) return fail("'}' expected");
            if (token_.kind == Token::kWord && equal_ignoring_case(token_.text, "val")) {
                if (!next()) return false;
                Value value;
                if (!name_token(&value.name)) return false;
                if (value.name.empty()) return fail("empty value name");
                if (!next()) return false;
                if (!is_word("=")) return fail("'=' expected");
                if (!next()) return false;
                if (!parse_value_data(&value)) return false;
                key->values.push_back(std::move(value));
                continue;
            }
            Key child;
            if (!parse_key(&child, depth + 1)) return false;
            key->children.push_back(std::move(child));
        }
        return next();
    }

    std::string_view text_;
    std::string* error_;
    size_t pos_ = 0;
    Token token_;
};

}  // namespace

bool expand(std::string_view text, const std::vector<Replacement>& replacements, std::string* out,
            std::string* error) {
    out->clear();
    out->reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '%') {
            out->push_back(c);
            ++i;
            continue;
        }
        const size_t end = text.find('%', i + 1);
        if (end == std::string_view::npos) {
            if (error) *error = "offset " + std::to_string(i) + ": unmatched '%'";
            return false;
        }
        const std::string_view name = text.substr(i + 1, end - i - 1);
        if (name.empty()) {
            out->push_back('%');
        } else {
            const Replacement* found = nullptr;
            for (const Replacement& r : replacements) {
                if (equal_ignoring_case(r.name, name)) found = &r;
            }
            if (found == nullptr) {
                if (error) *error = "offset " + std::to_string(i) + ": unknown replacement";
                return false;
            }
            out->append(found->value);
        }
        i = end + 1;
    }
    return true;
}

bool parse(std::string_view text, Script* script, std::string* error) {
    Parser parser(text, error);
    return parser.parse(script);
}

std::string quote_for_script(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    return out;
}

}  // namespace vellaac::rgs
