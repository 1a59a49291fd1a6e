// The file-backed registry: its text format and the Win32 calls on top.
#include "platform/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry_file.h"
#include "tests/registry_fixture.h"
#include "tests/registry_reader.h"

namespace {

namespace reg = vellaac::registry;
using vellaac::test::TempRegistry;
using vellaac::test::write_string;

std::string canonical(std::string_view text) {
    reg::Hive hive;
    std::string error;
    EXPECT_TRUE(reg::parse(text, &hive, &error)) << error;
    return reg::format(hive);
}

TEST(RegistryFile, ValuesSurviveFormatAndParse) {
    reg::Hive hive;
    reg::Key* key = hive.root(reg::Root::kClassesRoot).add_child("A")->add_child("B \"c\"");
    const std::string text = "quote \" backslash \\ tab\t and ] [";
    key->set_value("", 1, reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
    const uint8_t dword[4] = {0x00, 0x00, 0x99, 0x00};
    key->set_value("Merit", 4, dword, 4);
    std::vector<uint8_t> binary(100);
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>(i * 7);
    key->set_value("Long binary", 3, binary.data(), binary.size());
    const std::string multi("a\0b\0\0", 5);
    key->set_value("Multi", 7, reinterpret_cast<const uint8_t*>(multi.data()), multi.size());
    const std::string newline = "two\nlines";
    key->set_value("NL", 1, reinterpret_cast<const uint8_t*>(newline.c_str()), newline.size() + 1);
    key->set_value("Unterminated", 1, reinterpret_cast<const uint8_t*>("xy"), 2);
    key->set_value("Short dword", 4, dword, 3);
    key->set_value("Empty", 3, nullptr, 0);
    hive.root(reg::Root::kCurrentUser).add_child("Empty key");

    const std::string first = reg::format(hive);
    reg::Hive again;
    std::string error;
    ASSERT_TRUE(reg::parse(first, &again, &error)) << error << "\n" << first;
    EXPECT_EQ(reg::format(again), first);
    const reg::Key* back = again.root(reg::Root::kClassesRoot).child("a")->child("b \"C\"");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->values.size(), key->values.size());
    for (size_t i = 0; i < key->values.size(); ++i) {
        EXPECT_EQ(back->values[i].name, key->values[i].name);
        EXPECT_EQ(back->values[i].type, key->values[i].type) << key->values[i].name;
        EXPECT_EQ(back->values[i].data, key->values[i].data) << key->values[i].name;
    }
    EXPECT_NE(again.root(reg::Root::kCurrentUser).child("EMPTY KEY"), nullptr);
    EXPECT_NE(first.find("\"Merit\"=dword:00990000\n"), std::string::npos) << first;
}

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
    EXPECT_EQ(key->value("NUM")->data, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_NE(key->child("sub"), nullptr);
    EXPECT_EQ(key->children.size(), 1u);
}

TEST(RegistryFile, EmptyTextIsAnEmptyRegistry) {
    for (const char* text : {"", "\n\n  \r\n"}) {
        reg::Hive hive;
        EXPECT_TRUE(reg::parse(text, &hive, nullptr));
        EXPECT_EQ(reg::format(hive), canonical("Windows Registry Editor Version 5.00\n"));
    }
}

TEST(RegistryFile, RejectsWhatItDoesNotUnderstand) {
    const std::string header = "Windows Registry Editor Version 5.00\n";
    struct Case {
        bool header;
        const char* body;
    };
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

struct KeyHandle {
    HKEY handle = nullptr;
    ~KeyHandle() {
        if (handle != nullptr) RegCloseKey(handle);
    }
};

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
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\vell\\TEST", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &again.handle, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(query_string(again.handle, nullptr), "default");
    EXPECT_EQ(query_string(again.handle, "NAME"), "text");

    const std::string file = registry.contents();
    EXPECT_EQ(file.rfind("Windows Registry Editor Version 5.00\n", 0), 0u) << file;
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
    EXPECT_EQ(RegQueryValueExA(key.handle, "v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 6u);
    BYTE small[3];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key.handle, "v", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(RegQueryValueExA(key.handle, "missing", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key.handle, "V"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key.handle, "v"), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, EnumeratesSubkeysInNameOrder) {
    TempRegistry registry;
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
        DWORD size = sizeof name;
        const LONG e =
            RegEnumKeyExA(parent.handle, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (e == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(e, ERROR_SUCCESS);
        EXPECT_EQ(size, 1u);
        names.emplace_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "C"}));
    char tiny[1];
    DWORD size = sizeof tiny;
    EXPECT_EQ(RegEnumKeyExA(parent.handle, 0, tiny, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
}

TEST(Registry, DeletionFollowsWindowsRules) {
    TempRegistry registry;
    KeyHandle leaf;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "D\\Leaf", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &leaf.handle, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "D"), ERROR_ACCESS_DENIED);  // has a subkey
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "D\\Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "d\\leaf"), ERROR_SUCCESS);
    // The handle still names the deleted key.
    EXPECT_EQ(set_string(leaf.handle, "x", "y"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "D"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED);
    KeyHandle gone;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "D", 0, KEY_READ, &gone.handle),
              ERROR_FILE_NOT_FOUND);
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
    EXPECT_EQ(set_string(read_only.handle, "x", "y"), ERROR_ACCESS_DENIED);
    KeyHandle child;
    EXPECT_EQ(RegCreateKeyExA(read_only.handle, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &child.handle, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
}

TEST(Registry, UnparseableFileIsReportedAndKept) {
    TempRegistry registry;
    const std::string junk = "this is not a registry\n";
    registry.write(junk);
    KeyHandle key;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "A", 0, KEY_READ, &key.handle), ERROR_BADDB);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key.handle, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(set_string(HKEY_CLASSES_ROOT, "x", "y"), ERROR_BADDB);
    EXPECT_EQ(registry.contents(), junk);
}

TEST(Registry, UnwritableFolderIsAccessDenied) {
    std::string path;
    TempRegistry registry;
    if (geteuid() != 0) {
        const std::string folder = registry.folder() + "/locked";
        ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
        path = folder + "/registry.reg";
    } else {
        // Root passes permission checks; a read-only pseudo file system
        // still refuses it.
        if (mkdir("/sys/vellaac-registry-test", 0755) == 0 || (errno != EPERM && errno != EACCES)) {
            rmdir("/sys/vellaac-registry-test");
            GTEST_SKIP() << "no folder refuses writes here";
        }
        path = "/sys/vellaac-registry-test/registry.reg";
    }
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
    ASSERT_TRUE(write_string(HKEY_CLASSES_ROOT, "Existing", "v", "1"));
    const std::string before = registry.contents();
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
    EXPECT_EQ(RegDeleteValueA(key.handle, "v"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(registry.contents(), before);
}

TEST(Registry, PathFollowsTheEnvironment) {
    TempRegistry registry;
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
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
