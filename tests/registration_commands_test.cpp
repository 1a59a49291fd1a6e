// vellaac register / unregister / list, run as a user runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/registry_fixture.h"

namespace {

using vellaac::test::TempRegistry;

// Drives the built program through the shell and checks its exit status, its output and the
// registry it leaves. quoted() prepares a path for the command line, run() gathers the result in
// an Outcome, and the tests read the registry back with `list` or through TempRegistry. The
// TempRegistry is made before the commands that depend on it, and later steps of a test build on
// the entries its earlier commands left.
struct Outcome {
    int status;
    std::string out;
};

// errors: whether out takes the standard error too.
Outcome run(const std::string& arguments, bool errors = false) {
    // The arguments reach the shell as they are, so callers quote their own paths. The pipe
    // carries standard output alone, hence 2>&1 when error text is wanted.
    const std::string command =
        std::string("'") + VELLAAC_PROGRAM + "' " + arguments + (errors ? " 2>&1" : " 2>/dev/null");
    Outcome result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    // Appending by count rather than as a C string keeps the zero bytes of decoded PCM.
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    const int status = pclose(pipe);
    // This is the shell's status; -1 also stands for a failed popen and matches none of the
    // statuses expected here (0, 1 or 2).
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Within single quotes the shell leaves spaces and $ alone, but a single quote in the path would
// end the quoting, so paths must not contain one.
std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

constexpr char kHeader[] = "NAME\tCLSID\tMODULE\tMERIT\n";

TEST(RegistrationCommands, RegisterListUnregister) {
    TempRegistry registry;
    const std::string module = quoted(VELLAAC_MODULE);
    EXPECT_EQ(run("list").out, kHeader);

    const Outcome registered = run("register " + module);
    EXPECT_EQ(registered.status, 0);
    EXPECT_NE(registered.out.find("DllRegisterServer"), std::string::npos) << registered.out;

    const Outcome listed = run("list");
    EXPECT_EQ(listed.status, 0);
    // `list` prints the resolved module path, while VELLAAC_MODULE may hold links or relative
    // parts. realpath allocates the result, which is freed below.
    char* real = realpath(VELLAAC_MODULE, nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(listed.out,
              std::string(kHeader) +
                  "Vell AAC Decoder Embedded\t{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}\t" + real +
                  "\t0x00990000\n");
    free(real);

    // Activated through the registry, the decoder gives the very PCM of the
    // module loaded by path.
    const std::string sample = quoted(VELLAAC_TEST_DATA "/sample.aac");
    const Outcome by_path = run("decode -q " + sample + " -o -");
    const Outcome by_class = run("decode -q --registered " + sample + " -o -");
    EXPECT_EQ(by_class.status, 0);
    // Two failed decodes would both be empty and compare equal, so the output must also hold
    // something.
    EXPECT_FALSE(by_class.out.empty());
    EXPECT_TRUE(by_class.out == by_path.out);
    // Each worker of a batch enters COM for itself before it activates
    // objects.
    const std::string batch = registry.folder() + "/batch";
    std::filesystem::create_directory(batch);
    const std::string speech = quoted(VELLAAC_TEST_DATA "/tones8s.aac");
    EXPECT_EQ(
        run("decode -q --registered -j 2 " + sample + " " + speech + " -d " + quoted(batch)).status,
        0);
    EXPECT_TRUE(std::filesystem::exists(batch + "/sample.wav"));
    EXPECT_TRUE(std::filesystem::exists(batch + "/tones8s.wav"));

    EXPECT_EQ(run("unregister " + module).status, 0);
    EXPECT_EQ(run("list").out, kHeader);
    // Unregistered, the class cannot be activated.
    EXPECT_EQ(run("decode -q --registered " + sample + " -o -").status, 1);
    // Nothing registered: unregistering again still succeeds.
    EXPECT_EQ(run("unregister " + module).status, 0);
}

TEST(RegistrationCommands, Failures) {
    TempRegistry registry;
    const struct {
        std::string arguments;
        int status;
    } cases[] = {
        {"register /nonexistent/libvellaacdmo.so", 1},
        {"register " + quoted(VELLAAC_TEST_DATA "/sample.aac"), 1},
        {"unregister /nonexistent/libvellaacdmo.so", 1},
        {"register " + quoted(VELLAAC_MODULE) + " extra", 2},
        {"list extra", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.arguments).status, c.status) << c.arguments;

    // With a file that cannot be parsed, both commands fail, and register must not replace the
    // file with a fresh one.
    registry.write("not a registry\n");
    EXPECT_EQ(run("register " + quoted(VELLAAC_MODULE)).status, 1);
    EXPECT_EQ(run("list").status, 1);
    EXPECT_EQ(registry.contents(), "not a registry\n");
}

// DllUnregisterServer returns success whatever became of its changes;
// `unregister` reads the registry back and fails when they did not happen.
TEST(RegistrationCommands, UnregisterFailsWhenNothingWasRemoved) {
    // The cases that end in "still holds" register first, since an entry has to be there to be
    // left behind; the other two cannot read the registry at all.
    const struct {
        const char* name;
        bool registered_first;
        // Breaks the registry; false when that cannot be done here.
        bool (*spoil)(const TempRegistry& registry);
        const char* message;
    } cases[] = {
        {"unparseable file", false,
         [](const TempRegistry& r) {
             // ERROR_BADDB is 1009, or 0x3F1, which as an HRESULT gives the 0x800703F1 of the
             // message.
             r.write("not a registry\n");
             return true;
         },
         "cannot be read (0x800703F1)"},
        {"a folder", false,
         [](const TempRegistry& r) { return mkdir(r.path().c_str(), 0755) == 0; },
         "cannot be read (0x80070005)"},
        {"read-only file", true,
         [](const TempRegistry& r) { return chmod(r.path().c_str(), 0444) == 0; },
         "still holds HKEY_CLASSES_ROOT\\CLSID\\{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}"},
        // Root may write into a read-only folder.
        {"read-only folder", true,
         [](const TempRegistry& r) {
             // The user check comes first so that the folder's mode stays unchanged for root,
             // where the case is skipped.
             return geteuid() != 0 && chmod(r.folder().c_str(), 0555) == 0;
         },
         "still holds HKEY_CLASSES_ROOT\\CLSID\\{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}"},
    };
    const std::string module = quoted(VELLAAC_MODULE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRegistry registry;
        if (c.registered_first) {
            ASSERT_EQ(run("register " + module).status, 0);
        }
        if (!c.spoil(registry)) continue;
        const std::string before = registry.contents();
        const Outcome outcome = run("unregister " + module, true);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.out.find(c.message), std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.out.find("succeeded"), std::string::npos) << outcome.out;
        EXPECT_EQ(registry.contents(), before);
        // Files in a read-only folder cannot be deleted, so write permission returns before this
        // case's registry goes out of scope.
        chmod(registry.folder().c_str(), 0755);
    }
}

// Bytes as a registry file's hex(1) value: the string and its terminator.
std::string hex_string(std::string_view text) {
    // "ab" becomes hex(1):61,62,00. The unsigned char matters: a negative char would be widened
    // and print as ffffffXX, cut short by the buffer.
    std::string out = "hex(1):";
    char digits[4];
    for (unsigned char c : text) {
        std::snprintf(digits, sizeof digits, "%02x,", c);
        out += digits;
    }
    return out + "00";
}

// Names and module paths reach the terminal with their control characters
// escaped; the tabs between the fields stay the only ones.
TEST(RegistrationCommands, ListEscapesWhatATerminalWouldObey) {
    // Valid UTF-8 such as \xc3\xa9 is shown as it is, but the control character \xc2\x9b, stray
    // bytes and the overlong \xe0\x80\x80 are escaped byte by byte. A backslash stays single. The
    // split literal keeps the 1 of "1m" out of the hex escape before it.
    const struct {
        const char* name;
        const char* name_shown;
        const char* path;
        const char* path_shown;
    } cases[] = {
        {"Plain Decoder", "Plain Decoder", "/usr/lib/plain.so", "/usr/lib/plain.so"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07", "/lib/\x1b[2J.so", "/lib/\\x1b[2J.so"},
        {"tab\tline\nfeed\r", "tab\\tline\\nfeed\\r", "/lib/a\tb.so", "/lib/a\\tb.so"},
        {"back\\slash", "back\\slash", "C:\\dmo\\x.dll", "C:\\dmo\\x.dll"},
        {"csi \xc2\x9b"
         "1m",
         "csi \\xc2\\x9b1m", "/lib/\xc2\x85.so", "/lib/\\xc2\\x85.so"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac", "/lib/\xff\xfe.so",
         "/lib/\\xff\\xfe.so"},
        {"del\x7f", "del\\x7f", "/lib/\xe0\x80\x80.so", "/lib/\\xe0\\x80\\x80.so"},
    };
    std::string file = "Windows Registry Editor Version 5.00\n\n";
    std::string expected = kHeader;
    int number = 0;
    for (const auto& c : cases) {
        char id[40];
        // Rising numbers give the rows the order of the cases, in file order and sorted order
        // alike.
        std::snprintf(id, sizeof id, "00000000-0000-0000-0000-%012d", ++number);
        file += std::string("[HKEY_CLASSES_ROOT\\DirectShow\\MediaObjects\\") + id +
                "]\n@=" + hex_string(c.name) + "\n\n";
        file += std::string(
                    "[HKEY_CLASSES_ROOT\\DirectShow\\MediaObjects\\Categories\\"
                    "57f2db8b-e6bb-4513-9d43-dcd2a6593125\\") +
                id + "]\n\n";
        file += std::string("[HKEY_CLASSES_ROOT\\CLSID\\{") + id +
                "}\\InprocServer32]\n@=" + hex_string(c.path) + "\n\n";
        // No Merit value is written for these classes, so the last column is a dash.
        expected += std::string(c.name_shown) + "\t{" + id + "}\t" + c.path_shown + "\t-\n";
    }
    TempRegistry registry;
    registry.write(file);
    const Outcome listed = run("list");
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, expected);
}

}  // namespace
