// The file-backed registry: its text format and the Win32 calls on top.
#include "platform/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry_file.h"
#include "platform/registry_internal.h"
#include "tests/registry_fixture.h"
#include "tests/registry_reader.h"

namespace {

namespace reg = vellaac::registry;
using vellaac::test::TempRegistry;
using vellaac::test::write_string;

// Tests the registry at two levels. The RegistryFile tests build or parse a Hive in memory and
// compare its text and values, with no file involved. The Registry tests make a TempRegistry and
// go through the Win32 calls, checking the returned codes and often the file left behind.
// RegistryPath runs one test body over a table of cases, each with its own setup, expected codes
// and final check. KeyHandle objects are declared after the TempRegistry, so the handles are
// closed before the temporary folder goes.
std::string canonical(std::string_view text) {
    reg::Hive hive;
    std::string error;
    EXPECT_TRUE(reg::parse(text, &hive, &error)) << error;
    return reg::format(hive);
}

TEST(RegistryFile, ValuesSurviveFormatAndParse) {
    reg::Hive hive;
    // add_child returns the new child, so calls can be chained. The quotes in the name must
    // survive inside a section line.
    reg::Key* key = hive.root(reg::Root::kClassesRoot).add_child("A")->add_child("B \"c\"");
    const std::string text = "quote \" backslash \\ tab\t and ] [";
    // The size takes in the terminating zero, which is part of the stored data of a string value.
    key->set_value("", 1, reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
    const uint8_t dword[4] = {0x00, 0x00, 0x99, 0x00};
    key->set_value("Merit", 4, dword, 4);
    std::vector<uint8_t> binary(100);
    // The values wrap at 256: index 37 gives 259, stored as 3.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>(i * 7);
    key->set_value("Long binary", 3, binary.data(), binary.size());
    // The explicit length keeps the embedded zeros; built from the literal alone, the string would
    // end after "a".
    const std::string multi("a\0b\0\0", 5);
    key->set_value("Multi", 7, reinterpret_cast<const uint8_t*>(multi.data()), multi.size());
    // The parser refuses \n as an escape in quoted text, as RejectsWhatItDoesNotUnderstand checks,
    // so a line break has to survive in some other form.
    const std::string newline = "two\nlines";
    key->set_value("NL", 1, reinterpret_cast<const uint8_t*>(newline.c_str()), newline.size() + 1);
    // This value and the next two do not fit the plain text forms: a string without its zero, a
    // dword of three bytes and a value with no data. Type and bytes must still come back exactly.
    key->set_value("Unterminated", 1, reinterpret_cast<const uint8_t*>("xy"), 2);
    key->set_value("Short dword", 4, dword, 3);
    key->set_value("Empty", 3, nullptr, 0);
    hive.root(reg::Root::kCurrentUser).add_child("Empty key");

    const std::string first = reg::format(hive);
    reg::Hive again;
    std::string error;
    ASSERT_TRUE(reg::parse(first, &again, &error)) << error << "\n" << first;
    // Equal text shows only that a second round changes nothing. A loss in the first format()
    // would go unnoticed here, so the loop below also compares each value with the original key.
    EXPECT_EQ(reg::format(again), first);
    // Looked up in another letter case, because names match without regard to case. The loop below
    // checks that the value names keep their original spelling.
    const reg::Key* back = again.root(reg::Root::kClassesRoot).child("a")->child("b \"C\"");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->values().size(), key->values().size());
    for (size_t i = 0; i < key->values().size(); ++i) {
        const reg::Value& wrote = key->values()[i];
        EXPECT_EQ(back->values()[i].name, wrote.name);
        EXPECT_EQ(back->values()[i].type, wrote.type) << wrote.name;
        EXPECT_EQ(back->values()[i].data, wrote.data) << wrote.name;
    }
    EXPECT_NE(again.root(reg::Root::kCurrentUser).child("EMPTY KEY"), nullptr);
    // The bytes 00 00 99 00 are read lowest first and printed as eight hex digits.
    EXPECT_NE(first.find("\"Merit\"=dword:00990000\n"), std::string::npos) << first;
}

// Covers forms that a file edited elsewhere may have: a byte order mark, CRLF line ends, a
// comment, a hex list continued after a backslash, and a dword with fewer than eight digits.
TEST(RegistryFile, ReadsRegeditStyleText) {
    const std::string text =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
        "; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Test]\r\n"
        "@=\"default\"\r\n"
        "\"Bytes\"=hex:01,02,\\\r\n"
        "  03,ff\r\n"
        "\"Num\"=dword:1\r\n"
        "[hkey_local_machine\\SOFTWARE\\test\\Sub]\r\n";
    reg::Hive hive;
    std::string error;
    ASSERT_TRUE(reg::parse(text, &hive, &error)) << error;
    const reg::Key* key = hive.root(reg::Root::kLocalMachine).child("software")->child("TEST");
    ASSERT_NE(key, nullptr);
    ASSERT_NE(key->value("bytes"), nullptr);
    EXPECT_EQ(key->value("bytes")->data, (std::vector<uint8_t>{1, 2, 3, 0xff}));
    // dword:1 is padded to the full number and stored as four bytes, lowest first.
    EXPECT_EQ(key->value("NUM")->data, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_NE(key->child("sub"), nullptr);
    // The second section spells the path in another case. It must add to the same Test key and not
    // start a second one, which leaves Test with the single child Sub.
    EXPECT_EQ(key->children.size(), 1u);
}

// Starting from a B c D e, removing b and A leaves c D e, and the b set again goes to the end, not
// to its old place.
TEST(RegistryFile, ValuesKeepTheirOrderThroughRemovals) {
    reg::Key key;
    const uint8_t data[1] = {1};
    for (const char* name : {"a", "B", "c", "D", "e"}) key.set_value(name, 3, data, 1);
    EXPECT_TRUE(key.remove_value("b"));
    // The value went with the line above, so a second removal in any letter case finds nothing and
    // returns false.
    EXPECT_FALSE(key.remove_value("B"));
    EXPECT_TRUE(key.remove_value("A"));
    // set_value tells whether anything changed. "C" finds the stored "c" with the same type and
    // data, so the result is false, and the list below shows that the old spelling stays.
    EXPECT_FALSE(key.set_value("C", 3, data, 1));  // unchanged
    EXPECT_TRUE(key.set_value("b", 4, data, 1));   // back, at the end
    std::vector<std::string> names;
    for (const reg::Value& v : key.values()) names.push_back(v.name);
    EXPECT_EQ(names, (std::vector<std::string>{"c", "D", "e", "b"}));
    // Removals move the later values forward, so a lookup that remembered old positions would now
    // return the wrong value or none.
    for (const char* name : {"C", "d", "E", "B"}) {
        ASSERT_NE(key.value(name), nullptr) << name;
        EXPECT_TRUE(reg::names_equal(key.value(name)->name, name));
    }
    EXPECT_EQ(key.value("b")->type, 4u);
    EXPECT_EQ(key.value("a"), nullptr);
}

TEST(RegistryFile, CopiesAreDeep) {
    reg::Hive hive;
    const uint8_t data[1] = {1};
    hive.root(reg::Root::kClassesRoot).add_child("A")->add_child("B")->set_value("v", 3, data, 1);
    // Removing a value and adding a child in the copy must not show in the original. Both changes
    // are made two levels down, where a copy that shared its child keys would fail.
    reg::Hive copy(hive);
    copy.root(reg::Root::kClassesRoot).child("a")->child("b")->remove_value("v");
    copy.root(reg::Root::kClassesRoot).child("a")->add_child("C");
    EXPECT_NE(hive.root(reg::Root::kClassesRoot).child("A")->child("B")->value("v"), nullptr);
    EXPECT_EQ(hive.root(reg::Root::kClassesRoot).child("A")->child("C"), nullptr);
    EXPECT_NE(reg::format(copy), reg::format(hive));
}

TEST(RegistryFile, EmptyTextIsAnEmptyRegistry) {
    for (const char* text : {"", "\n\n  \r\n"}) {
        reg::Hive hive;
        // The error pointer may be null when the caller does not want the message.
        EXPECT_TRUE(reg::parse(text, &hive, nullptr));
        // An empty text and one with only the header must mean the same, so both are compared in
        // formatted form.
        EXPECT_EQ(reg::format(hive), canonical("Windows Registry Editor Version 5.00\n"));
    }
}

TEST(RegistryFile, RejectsWhatItDoesNotUnderstand) {
    const std::string header = "Windows Registry Editor Version 5.00\n";
    struct Case {
        // When false, the body stands alone and its first line is where the header should be.
        bool header;
        const char* body;
    };
    // The deletion forms of .reg files, [-KEY] and "x"=-, are refused here together with plain
    // mistakes. Some cases sit just past a limit: 123456789 has nine digits where a dword has at
    // most eight, and 300 does not fit in one byte. An empty quoted name is refused too, as the
    // default value is written with @.
    const Case cases[] = {
        {false, "[HKEY_CLASSES_ROOT\\A]\n"},
        {false, "Windows Registry Editor Version 4.00\n"},
        {true, "@=\"value outside a section\"\n"},
        {true, "[HKEY_NOWHERE\\A]\n"},
        {true, "[HKEY_CLASSES_ROOT\\A\n"},
        {true, "[HKEY_CLASSES_ROOT\\\\A]\n"},
        {true, "[HKEY_CLASSES_ROOT\\A\\]\n"},
        {true, "[-HKEY_CLASSES_ROOT\\A]\n"},
        {true, "[HKEY_CLASSES_ROOT\\A]\n\"x\"=\"unterminated\n"},
        {true, "[HKEY_CLASSES_ROOT\\A]\n\"x\"=\"bad \\n escape\"\n"},
        {true, "[HKEY_CLASSES_ROOT\\A]\n\"x\"=\"text\" trailing\n"},
        {true, "[HKEY_CLASSES_ROOT\\A]\n\"x\"=dword:123456789\n"},
        {true, "[HKEY_CLASSES_ROOT\\A]\n\"x\"=dword:xyz\n"},
        {true, "[HKEY_CLASSES_ROOT\\A]\n\"x\"=hex:1,2,300\n"},
        {true, "[HKEY_CLASSES_ROOT\\A]\n\"x\"=hex:01,\\\n"},
        {true, "[HKEY_CLASSES_ROOT\\A]\n\"x\"=hex(zz):01\n"},
        {true, "[HKEY_CLASSES_ROOT\\A]\n\"x\"=-\n"},
        {true, "[HKEY_CLASSES_ROOT\\A]\n\"\"=\"empty name\"\n"},
        {true, "[HKEY_CLASSES_ROOT\\A]\njunk\n"},
    };
    for (const Case& c : cases) {
        const std::string text = (c.header ? header : std::string()) + c.body;
        reg::Hive hive;
        std::string error;
        EXPECT_FALSE(reg::parse(text, &hive, &error)) << text;
    }
}

// Closes its handle at the end of the scope. Calls write straight into the member, so one object
// should receive at most one successful open; a second would overwrite the first handle without
// closing it. A failed call that leaves it null needs no closing.
struct KeyHandle {
    HKEY handle = nullptr;
    ~KeyHandle() {
        if (handle != nullptr) RegCloseKey(handle);
    }
};

// Stores the terminating zero as well, so "12345" becomes six bytes.
LONG set_string(HKEY key, const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

std::string query_string(HKEY key, const char* name, LONG* error = nullptr) {
    char buffer[512];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    const LONG e =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (error) *error = e;
    if (e != ERROR_SUCCESS || type != REG_SZ || size == 0) return "<none>";
    // The size counts the terminating zero: six bytes for "12345" give five characters.
    return std::string(buffer, size - 1);
}

TEST(Registry, KeysAndValuesPersistInTheFile) {
    TempRegistry registry;
    KeyHandle key;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vell\\Test", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key.handle, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(set_string(key.handle, nullptr, "default"), ERROR_SUCCESS);
    ASSERT_EQ(set_string(key.handle, "Name", "text"), ERROR_SUCCESS);

    KeyHandle again;
    // The same path in another letter case must lead to the existing key and not create a second
    // one. The new handle then reads what was written through the first.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\vell\\TEST", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &again.handle, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(query_string(again.handle, nullptr), "default");
    EXPECT_EQ(query_string(again.handle, "NAME"), "text");

    const std::string file = registry.contents();
    // rfind from position 0 can match only at the very start, so this checks the file's first
    // line.
    EXPECT_EQ(file.rfind("Windows Registry Editor Version 5.00\n", 0), 0u) << file;
    // The section keeps the spelling of the first creation, not that of the later open in
    // capitals.
    EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\Vell\\Test]\n@=\"default\"\n"
                        "\"Name\"=\"text\"\n"),
              std::string::npos)
        << file;
}

TEST(Registry, QueryReportsSizesAndShortBuffers) {
    TempRegistry registry;
    KeyHandle key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Q", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key.handle, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(set_string(key.handle, "v", "12345"), ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer the call succeeds and reports the size: five characters and the terminating
    // zero make 6.
    EXPECT_EQ(RegQueryValueExA(key.handle, "v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 6u);
    BYTE small[3];
    size = sizeof small;
    // Three bytes are too few for six. The call fails but still puts the needed size in place of
    // the buffer's size, so a caller can allocate and try again.
    EXPECT_EQ(RegQueryValueExA(key.handle, "v", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(RegQueryValueExA(key.handle, "missing", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    // Names match in any letter case here too, so "V" deletes "v" and the second call finds
    // nothing.
    EXPECT_EQ(RegDeleteValueA(key.handle, "V"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key.handle, "v"), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, EnumeratesSubkeysInNameOrder) {
    TempRegistry registry;
    // Created out of order on purpose. Plain byte order would list "C" before "a" and "b", while
    // the expected order ignores case.
    for (const char* name : {"E\\b", "E\\C", "E\\a"}) {
        KeyHandle key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key.handle, nullptr),
                  ERROR_SUCCESS);
    }
    KeyHandle parent;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "e", 0, KEY_READ, &parent.handle), ERROR_SUCCESS);
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[16];
        // On return the size holds the length of the name, so it has to be set to the buffer's
        // size again for each call.
        DWORD size = sizeof name;
        const LONG e =
            RegEnumKeyExA(parent.handle, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (e == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(e, ERROR_SUCCESS);
        // The length leaves out the terminating zero, unlike the sizes of string values.
        EXPECT_EQ(size, 1u);
        names.emplace_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "C"}));
    // One byte has no room for "a" and its terminating zero.
    char tiny[1];
    DWORD size = sizeof tiny;
    EXPECT_EQ(RegEnumKeyExA(parent.handle, 0, tiny, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
}

TEST(Registry, DeletionFollowsWindowsRules) {
    TempRegistry registry;
    KeyHandle leaf;
    // Creating a nested path also creates the missing parent, so D exists afterwards although no
    // call named it alone.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "D\\Leaf", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &leaf.handle, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "D"), ERROR_ACCESS_DENIED);  // has a subkey
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "D\\Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "d\\leaf"), ERROR_SUCCESS);
    // The handle still names the deleted key.
    EXPECT_EQ(set_string(leaf.handle, "x", "y"), ERROR_KEY_DELETED);
    // D has lost its only subkey, so the deletion refused above now succeeds.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "D"), ERROR_SUCCESS);
    // An empty path would mean the root key itself, which cannot be deleted.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED);
    KeyHandle gone;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "D", 0, KEY_READ, &gone.handle),
              ERROR_FILE_NOT_FOUND);
    // A failed open must leave the handle null, or KeyHandle would close something that was never
    // opened.
    EXPECT_EQ(gone.handle, nullptr);
}

TEST(Registry, HandlesKeepTheirAccessRights) {
    TempRegistry registry;
    KeyHandle created;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "R", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &created.handle, nullptr),
              ERROR_SUCCESS);
    KeyHandle read_only;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "R", 0, KEY_READ, &read_only.handle), ERROR_SUCCESS);
    // R is open with full rights through the other handle, but the rights of the handle in use are
    // what count.
    EXPECT_EQ(set_string(read_only.handle, "x", "y"), ERROR_ACCESS_DENIED);
    KeyHandle child;
    // Asking for full access to the child does not help; creating a subkey needs that right on the
    // parent's handle.
    EXPECT_EQ(RegCreateKeyExA(read_only.handle, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &child.handle, nullptr),
              ERROR_ACCESS_DENIED);
    // Null is not a key, while closing a predefined root key succeeds.
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
}

TEST(Registry, UnparseableFileIsReportedAndKept) {
    TempRegistry registry;
    const std::string junk = "this is not a registry\n";
    // A file that cannot be parsed must not pass for an empty registry, because the next write
    // would then replace contents the user may still want. Reading, creating a key and setting a
    // value all report the error.
    registry.write(junk);
    KeyHandle key;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "A", 0, KEY_READ, &key.handle), ERROR_BADDB);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key.handle, nullptr),
              ERROR_BADDB);
    // A predefined root works as a key handle without being opened first.
    EXPECT_EQ(set_string(HKEY_CLASSES_ROOT, "x", "y"), ERROR_BADDB);
    EXPECT_EQ(registry.contents(), junk);
}

TEST(Registry, UnwritableFolderIsAccessDenied) {
    std::string path;
    TempRegistry registry;
    if (geteuid() != 0) {
        const std::string folder = registry.folder() + "/locked";
        // Mode 0555 lets the folder be entered and listed, but nothing can be created in it. It
        // stays empty, so the fixture can still remove it.
        ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
        path = folder + "/registry.reg";
    } else {
        // Root passes permission checks; a read-only pseudo file system
        // still refuses it.
        if (mkdir("/sys/vellaac-registry-test", 0755) == 0 || (errno != EPERM && errno != EACCES)) {
            rmdir("/sys/vellaac-registry-test");
            GTEST_SKIP() << "no folder refuses writes here";
        }
        // This folder does not exist, so creating a key fails because the folder for the file
        // cannot be made.
        path = "/sys/vellaac-registry-test/registry.reg";
    }
    // Replaces the path set by the fixture, whose destructor unsets the variable whatever its
    // value.
    setenv("VELLAAC_REGISTRY", path.c_str(), 1);
    KeyHandle key;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key.handle, nullptr),
              ERROR_ACCESS_DENIED);
    // Reading a registry that does not exist yet still works.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "A", 0, KEY_READ, &key.handle),
              ERROR_FILE_NOT_FOUND);
}

TEST(Registry, ReadOnlyFileIsAccessDenied) {
    TempRegistry registry;
    // The file must exist with contents before it is made read-only, both to have something to
    // keep and to test a key that needs no change.
    ASSERT_TRUE(write_string(HKEY_CLASSES_ROOT, "Existing", "v", "1"));
    const std::string before = registry.contents();
    // The folder stays writable, so a new file could still be renamed over this one. The refusal
    // therefore has to come from the mode of the file itself.
    ASSERT_EQ(chmod(registry.path().c_str(), 0444), 0);
    KeyHandle key;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key.handle, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(key.handle, nullptr);
    // What needs no change still works, and reading does.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Existing", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key.handle, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(query_string(key.handle, "v"), "1");
    // The handle was opened with full access, so this refusal comes from the file and not from the
    // handle's rights.
    EXPECT_EQ(RegDeleteValueA(key.handle, "v"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(registry.contents(), before);
}

TEST(Registry, PathFollowsTheEnvironment) {
    TempRegistry registry;
    // With this variable unset, the path comes from XDG_CONFIG_HOME, as vellaac/registry.reg below
    // it. Neither the config folder nor the one inside it exists yet, so creating the key must
    // make both.
    unsetenv("VELLAAC_REGISTRY");
    const std::string config = registry.folder() + "/config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    KeyHandle key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Where", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key.handle, nullptr),
              ERROR_SUCCESS);
    std::ifstream file(config + "/vellaac/registry.reg");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("[HKEY_CLASSES_ROOT\\Where]"), std::string::npos);
    // The variable belongs to the process and would otherwise send later tests to a folder that is
    // gone.
    unsetenv("XDG_CONFIG_HOME");
}

// What stands at the registry's path, and what reading and changing the
// registry do with it.  Each case is made in a fresh folder.
struct PathCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // and underscores as GoogleTest requires.
    const char* name;
    // Makes it; false when this system cannot (devices need root).
    bool (*make)(const TempRegistry& registry);
    LONG read;   // opening HKEY_CLASSES_ROOT\Present
    LONG write;  // creating HKEY_CLASSES_ROOT\Written
    // What must hold after both.
    void (*check)(const TempRegistry& registry);
};

constexpr char kPresent[] =
    "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\Present]\n";
// Expected from reading and writing alike when links lead round in a circle, as in the LinkLoop
// case.
constexpr LONG kCannotResolve = 1921;

// Uses lstat, so a link is described itself and not the file it leads to; the link cases depend on
// this. If the call fails, the test records a failure and gets a zeroed result.
struct stat status_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Looks for the section line of a key directly under HKEY_CLASSES_ROOT. Opening follows links, and
// a file that cannot be opened reads as empty and gives false.
bool holds(const std::string& path, const char* key) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str().find(std::string("[HKEY_CLASSES_ROOT\\") + key + "]") != std::string::npos;
}

bool write_file(const std::string& path, const char* text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return file.good();
}

// A dangling link counts as existing, since lstat does not look at its target.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The registry file became a file with both keys; nothing else beside it
// but its lock.
void written_in_place(const TempRegistry& registry) {
    EXPECT_TRUE(S_ISREG(status_of(registry.path()).st_mode));
    EXPECT_TRUE(holds(registry.path(), "Written"));
}

// Compares only the file type bits. The missing lock file shows that the path was refused before a
// lock was made for it.
void untouched_and_unlocked(const TempRegistry& registry, mode_t kind) {
    EXPECT_EQ(status_of(registry.path()).st_mode & S_IFMT, kind);
    EXPECT_FALSE(exists(registry.path() + ".lock"));
}

// The lambdas capture nothing, so they convert to the function pointers of PathCase. The two
// expected codes can differ: with nothing at the path, opening Present finds no key, while
// creating Written makes the file.
const PathCase kPathCases[] = {
    {"RegularFile", [](const TempRegistry& r) { return write_file(r.path(), kPresent); },
     ERROR_SUCCESS, ERROR_SUCCESS, written_in_place},
    {"Missing", [](const TempRegistry&) { return true; }, ERROR_FILE_NOT_FOUND, ERROR_SUCCESS,
     written_in_place},
    {"Folder", [](const TempRegistry& r) { return mkdir(r.path().c_str(), 0755) == 0; },
     ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED,
     [](const TempRegistry& r) { untouched_and_unlocked(r, S_IFDIR); }},
    {"Fifo", [](const TempRegistry& r) { return mkfifo(r.path().c_str(), 0644) == 0; },
     ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED,
     [](const TempRegistry& r) { untouched_and_unlocked(r, S_IFIFO); }},
    {"CharacterDevice",
     [](const TempRegistry& r) {
         return mknod(r.path().c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // like /dev/null
     },
     ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED,
     [](const TempRegistry& r) {
         untouched_and_unlocked(r, S_IFCHR);
         // The same device number shows that the node itself is still there and was not replaced
         // by another.
         EXPECT_EQ(status_of(r.path()).st_rdev, makedev(1, 3));
     }},
    // A link is followed: the file it names is read, locked and replaced.
    {"LinkToFile",
     [](const TempRegistry& r) {
         // The link's target is relative and counts from the folder that holds the link.
         return write_file(r.folder() + "/real.reg", kPresent) &&
                symlink("real.reg", r.path().c_str()) == 0;
     },
     ERROR_SUCCESS, ERROR_SUCCESS,
     [](const TempRegistry& r) {
         // Renaming a new file onto the link's own path would have turned it into a regular file.
         // It must stay a link while the file behind it gets the new key and keeps the old one.
         EXPECT_TRUE(S_ISLNK(status_of(r.path()).st_mode));
         EXPECT_TRUE(holds(r.folder() + "/real.reg", "Written"));
         EXPECT_TRUE(holds(r.folder() + "/real.reg", "Present"));
         // The lock stands beside the real file, so writers that come through the link and writers
         // that use the file directly share one lock.
         EXPECT_TRUE(exists(r.folder() + "/real.reg.lock"));
         EXPECT_FALSE(exists(r.path() + ".lock"));
     }},
    {"LinkToLinkInAnotherFolder",
     [](const TempRegistry& r) {
         // The outer link is absolute and the inner one relative. The inner target has to be
         // resolved from sub, because the fixture's folder holds no real.reg.
         return mkdir((r.folder() + "/sub").c_str(), 0755) == 0 &&
                write_file(r.folder() + "/sub/real.reg", kPresent) &&
                symlink("real.reg", (r.folder() + "/sub/link.reg").c_str()) == 0 &&
                symlink((r.folder() + "/sub/link.reg").c_str(), r.path().c_str()) == 0;
     },
     ERROR_SUCCESS, ERROR_SUCCESS,
     [](const TempRegistry& r) {
         EXPECT_TRUE(S_ISLNK(status_of(r.folder() + "/sub/link.reg").st_mode));
         EXPECT_TRUE(holds(r.folder() + "/sub/real.reg", "Written"));
     }},
    {"DanglingLink",
     [](const TempRegistry& r) { return symlink("new.reg", r.path().c_str()) == 0; },
     ERROR_FILE_NOT_FOUND, ERROR_SUCCESS,
     [](const TempRegistry& r) {
         // Reading finds no file behind the link, but writing creates the one it names and leaves
         // the link in place.
         EXPECT_TRUE(S_ISLNK(status_of(r.path()).st_mode));
         EXPECT_TRUE(S_ISREG(status_of(r.folder() + "/new.reg").st_mode));
         EXPECT_TRUE(holds(r.folder() + "/new.reg", "Written"));
     }},
    {"LinkToFifo",
     [](const TempRegistry& r) {
         return mkfifo((r.folder() + "/fifo").c_str(), 0644) == 0 &&
                symlink("fifo", r.path().c_str()) == 0;
     },
     ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED,
     [](const TempRegistry& r) {
         // What counts is the thing at the end of the link: a pipe is refused there just as it is
         // at the path itself.
         EXPECT_TRUE(S_ISFIFO(status_of(r.folder() + "/fifo").st_mode));
         EXPECT_FALSE(exists(r.folder() + "/fifo.lock"));
     }},
    {"LinkLoop",
     [](const TempRegistry& r) {
         // registry.reg leads to loop and loop leads back to registry.reg, so following them never
         // reaches a file and has to be given up.
         return symlink("loop", r.path().c_str()) == 0 &&
                symlink("registry.reg", (r.folder() + "/loop").c_str()) == 0;
     },
     kCannotResolve, kCannotResolve,
     [](const TempRegistry& r) { EXPECT_TRUE(S_ISLNK(status_of(r.path()).st_mode)); }},
    // The lock file is held to the same rules.
    {"LockFileIsFifo",
     [](const TempRegistry& r) {
         // Reading succeeds although the lock cannot be used, so it does not depend on the lock.
         // Writing needs it and must refuse the pipe instead of waiting on it.
         return write_file(r.path(), kPresent) && mkfifo((r.path() + ".lock").c_str(), 0644) == 0;
     },
     ERROR_SUCCESS, ERROR_ACCESS_DENIED,
     [](const TempRegistry& r) {
         EXPECT_TRUE(S_ISFIFO(status_of(r.path() + ".lock").st_mode));
         EXPECT_FALSE(holds(r.path(), "Written"));
     }},
    {"LockFileIsLink",
     [](const TempRegistry& r) {
         // The link names a file that does not exist. Opening the lock through it with creation
         // allowed would make that file, which the check below rules out.
         return write_file(r.path(), kPresent) &&
                symlink("elsewhere", (r.path() + ".lock").c_str()) == 0;
     },
     ERROR_SUCCESS, ERROR_ACCESS_DENIED,
     [](const TempRegistry& r) { EXPECT_FALSE(exists(r.folder() + "/elsewhere")); }},
    // The file keeps its owner and mode.
    {"ModeIsKept",
     [](const TempRegistry& r) {
         return write_file(r.path(), kPresent) && chmod(r.path().c_str(), 0640) == 0;
     },
     ERROR_SUCCESS, ERROR_SUCCESS,
     [](const TempRegistry& r) {
         // The write puts a new file in place of the old one, so the mode must be carried over; it
         // would otherwise depend on how the new file was created.
         written_in_place(r);
         EXPECT_EQ(status_of(r.path()).st_mode & 07777, 0640u);
     }},
    {"OtherUsersFile",
     [](const TempRegistry& r) {
         // Giving a file to another user needs privileges; without them chown fails and the case
         // is skipped.
         return write_file(r.path(), kPresent) && chmod(r.path().c_str(), 0664) == 0 &&
                chown(r.path().c_str(), 65534, 65534) == 0;
     },
     ERROR_SUCCESS, ERROR_SUCCESS,
     [](const TempRegistry& r) {
         written_in_place(r);
         const struct stat st = status_of(r.path());
         // The replacement is created by the process running the test, so owner and group have to
         // be set back to those of the old file.
         EXPECT_EQ(st.st_uid, 65534u);
         EXPECT_EQ(st.st_gid, 65534u);
         EXPECT_EQ(st.st_mode & 07777, 0664u);
     }},
    // As the kernel's protected_symlinks: another user's link in a sticky
    // world-writable folder is not followed.
    {"OtherUsersLinkInStickyFolder",
     [](const TempRegistry& r) {
         // A process running under this user id would own the link itself and the rule would not
         // apply, so the case is skipped then. lchown changes the owner of the link and leaves
         // real.reg alone. Mode 01777 is the sticky bit together with full access for everyone.
         return geteuid() != 65534 && write_file(r.folder() + "/real.reg", kPresent) &&
                symlink("real.reg", r.path().c_str()) == 0 &&
                lchown(r.path().c_str(), 65534, 65534) == 0 &&
                chmod(r.folder().c_str(), 01777) == 0;
     },
     ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED,
     [](const TempRegistry& r) { EXPECT_FALSE(holds(r.folder() + "/real.reg", "Written")); }},
};

// Needs no state of its own, since the table row given as the parameter holds all that differs
// between cases.
class RegistryPath : public testing::TestWithParam<PathCase> {};

TEST_P(RegistryPath, IsUsedOrRefusedWithoutWaiting) {
    const PathCase& c = GetParam();
    TempRegistry registry;
    // Returns from the test before the alarm is set, so a skipped case leaves no alarm running.
    if (!c.make(registry)) GTEST_SKIP() << "cannot be made here: " << std::strerror(errno);
    // Nothing may wait on what is at the path (a pipe would block a reader).
    alarm(20);
    KeyHandle key;
    // Reading comes first because the write may create the file: Missing expects
    // ERROR_FILE_NOT_FOUND here and success below.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Present", 0, KEY_READ, &key.handle), c.read);
    KeyHandle written;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Written", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &written.handle, nullptr),
              c.write);
    // A pending alarm would otherwise end the whole process during some later test.
    alarm(0);
    c.check(registry);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RegistryPath, testing::ValuesIn(kPathCases),
                         [](const testing::TestParamInfo<PathCase>& info) {
                             return std::string(info.param.name);
                         });

// Counts the renames that put a new registry file in place.
int renames = 0;
// The hook is told about the steps of a write, and only the rename is counted, as it happens once
// for each file put in place. The hook is a plain function with no argument for a test's own data,
// which is why the counter is a global.
void count_renames(VellaacRegistryWriteStep step) {
    if (step == VellaacRegistryWriteStep::kRenamed) ++renames;
}

TEST(Registry, ExclusiveChangesReachTheFileInOneWrite) {
    TempRegistry registry;
    ASSERT_TRUE(write_string(HKEY_CLASSES_ROOT, "Before", "v", "1"));
    const std::string before = registry.contents();
    // Installed after the first write, so creating Before is not counted.
    VellaacInternalSetRegistryWriteHookForTests(count_renames);
    renames = 0;
    ASSERT_EQ(VellaacRegistryBeginExclusive(), ERROR_SUCCESS);
    // Begin calls nest, and each needs its own End. The inner End below succeeds but writes
    // nothing; only the outermost one does.
    ASSERT_EQ(VellaacRegistryBeginExclusive(), ERROR_SUCCESS);  // nested
    EXPECT_TRUE(write_string(HKEY_CLASSES_ROOT, "A\\B", "v", "2"));
    // Deletes a key that was created in the same exclusive section, so the final file must not
    // contain it even though it was never written before.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "A\\B"), ERROR_SUCCESS);
    EXPECT_TRUE(write_string(HKEY_CLASSES_ROOT, "A\\C", "v", "3"));
    EXPECT_EQ(VellaacRegistryEndExclusive(), ERROR_SUCCESS);
    // This thread sees its changes at once; the file and other threads see
    // the registry as it was.
    EXPECT_EQ(vellaac::test::read_string(HKEY_CLASSES_ROOT, "A\\C", "v"), "3");
    // Starts as true so that the check fails unless the other thread has really looked.
    bool seen_elsewhere = true;
    // A second thread is needed because this one sees its own pending changes. The join makes the
    // result ready before it is read.
    std::thread([&] { seen_elsewhere = vellaac::test::key_exists(HKEY_CLASSES_ROOT, "A"); }).join();
    EXPECT_FALSE(seen_elsewhere);
    EXPECT_EQ(registry.contents(), before);
    EXPECT_EQ(renames, 0);
    // The outermost End writes the three changes together, which the single rename confirms.
    EXPECT_EQ(VellaacRegistryEndExclusive(), ERROR_SUCCESS);
    EXPECT_EQ(renames, 1);
    // The hook would stay installed for later tests, so it is taken out as soon as the count is
    // checked.
    VellaacInternalSetRegistryWriteHookForTests(nullptr);
    EXPECT_EQ(vellaac::test::read_string(HKEY_CLASSES_ROOT, "A\\C", "v"), "3");
    EXPECT_FALSE(vellaac::test::key_exists(HKEY_CLASSES_ROOT, "A\\B"));
    EXPECT_EQ(vellaac::test::read_string(HKEY_CLASSES_ROOT, "Before", "v"), "1");
}

TEST(Registry, ExclusiveChangesThatCannotBeWrittenFailAtTheEnd) {
    TempRegistry registry;
    ASSERT_TRUE(write_string(HKEY_CLASSES_ROOT, "Before", "v", "1"));
    const std::string before = registry.contents();
    ASSERT_EQ(VellaacRegistryBeginExclusive(), ERROR_SUCCESS);
    // The file is still writable here, so the change is accepted and held in memory.
    EXPECT_TRUE(write_string(HKEY_CLASSES_ROOT, "Lost", "v", "2"));
    // Made read-only between the change and the write, so the failure can only show when the
    // section ends.
    ASSERT_EQ(chmod(registry.path().c_str(), 0444), 0);
    // The earlier calls have already reported success, so the result of End is the only sign that
    // their changes were lost. Callers must check it.
    EXPECT_EQ(VellaacRegistryEndExclusive(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(registry.contents(), before);
    // The pending changes are dropped after the failure, so this thread no longer sees them
    // either.
    EXPECT_FALSE(vellaac::test::key_exists(HKEY_CLASSES_ROOT, "Lost"));
    // A first change that cannot be written fails at once.
    ASSERT_EQ(VellaacRegistryBeginExclusive(), ERROR_SUCCESS);
    EXPECT_FALSE(write_string(HKEY_CLASSES_ROOT, "Lost", "v", "2"));
    // The refused change left nothing to write, so ending the section succeeds. The failure was
    // already reported by the write itself.
    EXPECT_EQ(VellaacRegistryEndExclusive(), ERROR_SUCCESS);
}

TEST(Registry, FileChangedBehindItsBackIsReadAgain) {
    TempRegistry registry;
    ASSERT_TRUE(write_string(HKEY_CLASSES_ROOT, "K", "v", "first"));
    // Reading once makes sure that the contents have been loaded before the file changes.
    ASSERT_EQ(vellaac::test::read_string(HKEY_CLASSES_ROOT, "K", "v"), "first");
    // Rewritten in place (the same file), then replaced by another.
    registry.write(
        "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\K]\n\"v\"=\"2nd\"\n");
    EXPECT_EQ(vellaac::test::read_string(HKEY_CLASSES_ROOT, "K", "v"), "2nd");
    const std::string other = registry.folder() + "/other";
    // This text is exactly as long as the one before it, so the size alone would not reveal the
    // change.
    ASSERT_TRUE(write_file(other.c_str(),
                           "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\K]\n"
                           "\"v\"=\"3rd\"\n"));
    ASSERT_EQ(rename(other.c_str(), registry.path().c_str()), 0);
    EXPECT_EQ(vellaac::test::read_string(HKEY_CLASSES_ROOT, "K", "v"), "3rd");
    registry.write("junk\n");
    // The value read before must not be served again once the file no longer parses.
    EXPECT_FALSE(vellaac::test::read_string(HKEY_CLASSES_ROOT, "K", "v"));
    std::remove(registry.path().c_str());
    // With the file gone the registry counts as empty, and no key from the earlier reads may
    // remain.
    EXPECT_FALSE(vellaac::test::key_exists(HKEY_CLASSES_ROOT, "K"));
}

// Temporaries of writers that died before their rename go with the next
// write; files that only look alike stay.
TEST(Registry, LeftOverTemporariesGoWithTheNextWrite) {
    TempRegistry registry;
    // The registry's path, a dot, six letters or digits and ".tmp" make up the name of a
    // temporary.
    const std::string stale = registry.path() + ".Ab12Yz.tmp";
    // These names miss the pattern in different ways: no ".tmp" at the end, five characters in
    // place of six, a dash among the characters, or more text after ".tmp".
    const char* kept[] = {".backup", ".Ab12Yz", ".Ab12Y.tmp", ".Ab1-Yz.tmp", ".Ab12Yz.tmp.old"};
    ASSERT_TRUE(write_file(stale, "Windows"));
    for (const char* suffix : kept) ASSERT_TRUE(write_file(registry.path() + suffix, "x"));
    // The ending fits, but the name begins with another registry file's name, so it may belong to
    // a writer of that file.
    const std::string other = registry.folder() + "/other.reg.Ab12Yz.tmp";
    ASSERT_TRUE(write_file(other, "x"));
    // This write triggers the removal; up to here the old temporary is still in the folder.
    ASSERT_TRUE(write_string(HKEY_CLASSES_ROOT, "K", "v", "1"));
    EXPECT_FALSE(exists(stale));
    for (const char* suffix : kept) EXPECT_TRUE(exists(registry.path() + suffix)) << suffix;
    EXPECT_TRUE(exists(other));
}

}  // namespace
