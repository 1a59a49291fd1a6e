// Self-registration, the registrar and the registry key wrapper, run against
// a temporary registry.
#include "server/registration.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_internal.h"
#include "server/module_resource.h"
#include "server/reg_key.h"
#include "server/registrar.h"
#include "server/registry_script.h"
#include "tests/registry_fixture.h"
#include "tests/registry_reader.h"

namespace vellaac {
namespace {

namespace rgs = vellaac::rgs;
using namespace vellaac::test;

// Calls the registration code inside the test process and reads the result back from a temporary
// registry. The tests go from whole registrations, including ones killed partway in a child
// process, down to the RegKey wrapper, the registrar that applies scripts, and the expansion and
// parsing of script text. expect_registered() and expect_unregistered() define the two complete
// states that the registration tests compare against. The TempRegistry has to be created before
// the first registry call of a test that changes entries.
std::string module_path() {
    std::string path;
    EXPECT_EQ(module_file_path(nullptr, &path), ERROR_SUCCESS);
    return path;
}

// The ASSERT in here returns from this helper alone, so a calling test carries on after it fails.
void expect_registered() {
    for (const Entry& e : kClassEntries) {
        EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, e.key, e.value), e.data) << e.key;
    }
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, kInprocKey), module_path());
    EXPECT_EQ(read_dword(HKEY_CLASSES_ROOT, kClassKey, "Merit"), 0x00990000u);
    // Reads the raw value as well, to pin its type and byte order: 0x00990000 is stored
    // little-endian as 00 00 99 00.
    auto merit = read_value(HKEY_CLASSES_ROOT, kClassKey, "Merit");
    ASSERT_TRUE(merit);
    EXPECT_EQ(merit->first, REG_DWORD);
    EXPECT_EQ(merit->second, (std::vector<uint8_t>{0x00, 0x00, 0x99, 0x00}));
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, kDmoRecordKey), "Vell AAC Decoder Embedded");
    EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, kDmoCategoryEntryKey));
}

void expect_unregistered() {
    for (const char* key : kRegisteredKeys) {
        EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, key)) << key;
    }
}

TEST(Registration, WritesEveryEntry) {
    TempRegistry registry;
    EXPECT_EQ(register_server(nullptr), S_OK);
    expect_registered();
    const std::string file = registry.contents();
    EXPECT_NE(file.find("\"Merit\"=dword:00990000"), std::string::npos) << file;
}

// Compares the whole file text, so a second registration may not add, reorder or reformat
// anything.
TEST(Registration, TwiceLeavesTheSameEntries) {
    TempRegistry registry;
    ASSERT_EQ(register_server(nullptr), S_OK);
    const std::string first = registry.contents();
    ASSERT_EQ(register_server(nullptr), S_OK);
    EXPECT_EQ(registry.contents(), first);
    expect_registered();
}

TEST(Registration, ForceRemoveDropsHandMadeSubkeys) {
    TempRegistry registry;
    // Three leftovers are planted: a nested subkey, a stray value and an old module path. The
    // first two must vanish with the class key, and the third must be overwritten.
    const std::string extra = std::string(kClassKey) + "\\Extra\\Deeper";
    ASSERT_TRUE(write_string(HKEY_CLASSES_ROOT, extra, "x", "y"));
    ASSERT_TRUE(write_string(HKEY_CLASSES_ROOT, kClassKey, "Stale", "value"));
    ASSERT_TRUE(write_string(HKEY_CLASSES_ROOT, kInprocKey, nullptr, "/elsewhere/old.so"));
    EXPECT_EQ(register_server(nullptr), S_OK);
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\Extra"));
    EXPECT_FALSE(read_string(HKEY_CLASSES_ROOT, kClassKey, "Stale"));
    expect_registered();
}

TEST(Registration, UnregisterRemovesEntriesAndKeepsOthers) {
    TempRegistry registry;
    // This class is a sibling under CLSID, the key that the module's own class shares with others,
    // so removing too much there would show up here.
    const std::string other = "CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32";
    ASSERT_TRUE(write_string(HKEY_CLASSES_ROOT, other, nullptr, "/usr/lib/other.so"));
    ASSERT_TRUE(write_string(HKEY_CURRENT_USER, "Software\\Unrelated", "v", "kept"));
    ASSERT_EQ(register_server(nullptr), S_OK);
    // Keys the script does not name go with the key that holds them.
    ASSERT_TRUE(create_key(HKEY_CLASSES_ROOT, "DMO.VellAacDecEmb\\HandMade\\Below"));
    EXPECT_EQ(unregister_server(nullptr), S_OK);
    expect_unregistered();
    EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, "CLSID"));
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, other), "/usr/lib/other.so");
    EXPECT_EQ(read_string(HKEY_CURRENT_USER, "Software\\Unrelated", "v"), "kept");
}

// A key with many values (read through an index, not searched) beside the
// class key.
TEST(Registration, BesideAKeyWithManyValues) {
    TempRegistry registry;
    std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\CLSID]\n";
    for (int i = 0; i < 5000; ++i) {
        text += "\"v" + std::to_string(i) + "\"=\"" + std::to_string(i) + "\"\n";
    }
    registry.write(text);
    ASSERT_EQ(register_server(nullptr), S_OK);
    expect_registered();
    ASSERT_EQ(unregister_server(nullptr), S_OK);
    expect_unregistered();
    for (int i : {0, 2500, 4999}) {
        const std::string number = std::to_string(i);
        // The values were written as "v0" and so on and are looked up as "V0", so the index has to
        // ignore case. First, middle and last are sampled after the file was rewritten by both
        // calls.
        EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, "CLSID", ("V" + number).c_str()), number);
    }
}

TEST(Registration, UnregisterWithNothingRegistered) {
    TempRegistry registry;
    EXPECT_EQ(unregister_server(nullptr), S_OK);
    ASSERT_TRUE(write_string(HKEY_CURRENT_USER, "Software\\Unrelated", "v", "kept"));
    EXPECT_EQ(unregister_server(nullptr), S_OK);
    expect_unregistered();
    EXPECT_EQ(read_string(HKEY_CURRENT_USER, "Software\\Unrelated", "v"), "kept");
}

TEST(Registration, RegistryFailureIsTheResult) {
    TempRegistry registry;
    const std::string junk = "not a registry\n";
    registry.write(junk);
    // The two directions differ: registering passes the registry's error on, while unregistering
    // reports S_OK even though the file cannot be read.
    EXPECT_EQ(register_server(nullptr), HRESULT_FROM_WIN32(ERROR_BADDB));
    EXPECT_EQ(registry.contents(), junk);
    EXPECT_EQ(unregister_server(nullptr), S_OK);
}

// Kills the process at its n-th registry write step, counting the steps of
// every write.
int steps_left = 0;
void kill_at_step(VellaacRegistryWriteStep) {
    // With steps_left at 3 the third call brings it to 0 and kills. SIGKILL cannot be caught, so
    // no destructor or cleanup code runs, much as in a crash.
    if (--steps_left == 0) kill(getpid(), SIGKILL);
}

// Registers (or unregisters) in a child process killed at its n-th write
// step; true when the child ran to its end first.
bool run_killed_at(int n, bool unregister) {
    const pid_t child = fork();
    if (child == 0) {
        steps_left = n;
        // The hook is set after the fork and so exists in the child alone; the parent's own
        // registry writes are not counted or killed.
        VellaacInternalSetRegistryWriteHookForTests(kill_at_step);
        const HRESULT hr = unregister ? unregister_server(nullptr) : register_server(nullptr);
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise run or be flushed twice.
        _exit(hr == S_OK ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    // Ending by a signal means that step n was reached. SIGKILL is the one signal accepted, so a
    // crash in the child is reported as a failure.
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        return false;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return true;
}

std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted to be compared with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Whatever step of writing the registry a registration is killed at, the
// registry holds the registration before it or the one it makes, never a
// part; what the killed writer left is removed by the next write.
TEST(Registration, KilledAtAnyWriteStepLeavesTheOldOrTheNewEntries) {
    for (const bool unregister : {false, true}) {
        SCOPED_TRACE(unregister ? "unregister" : "register");
        TempRegistry registry;
        // Before: an earlier registration of another module, with a key
        // made by hand that ForceRemove removes, among unrelated entries.
        ASSERT_TRUE(write_string(HKEY_CURRENT_USER, "Software\\Unrelated", "v", "kept"));
        ASSERT_EQ(register_server(nullptr), S_OK);
        ASSERT_TRUE(write_string(HKEY_CLASSES_ROOT, kInprocKey, nullptr, "/old/libvellaacdmo.so"));
        ASSERT_TRUE(create_key(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\HandMade"));
        // Records the exact text of both permitted outcomes by running the operation once
        // undisturbed. They have to differ, or the comparisons in the loop would prove nothing.
        const std::string before = registry.contents();
        ASSERT_EQ(unregister ? unregister_server(nullptr) : register_server(nullptr), S_OK);
        const std::string after = registry.contents();
        ASSERT_NE(after, before);

        int old_seen = 0;
        int new_seen = 0;
        bool finished = false;
        // Each round kills one step later, until a child gets through all its steps. The bound of
        // 100 keeps a child that is killed every time from looping forever; the check on finished
        // then fails.
        for (int n = 1; n < 100 && !finished; ++n) {
            SCOPED_TRACE("killed at write step " + std::to_string(n));
            // Restores the same starting text, which also drops the probe entry written in the
            // previous round.
            registry.write(before);
            finished = run_killed_at(n, unregister);
            const std::string text = registry.contents();
            old_seen += text == before;
            new_seen += text == after;
            EXPECT_TRUE(text == before || text == after) << text;
            // An ordinary write after the kill shows that the registry is still usable. It must
            // come before the folder is listed, since it is this write that clears away leftover
            // files.
            ASSERT_TRUE(write_string(HKEY_CURRENT_USER, "Software\\Probe", "v", "x"));
            EXPECT_EQ(files_in(registry.folder()),
                      (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
        }
        EXPECT_TRUE(finished);
        EXPECT_GT(old_seen, 0);
        // The last, undisturbed round adds one by itself, so a count above 1 needs a kill that
        // came after the new text was in place.
        EXPECT_GT(new_seen, 1);  // killed after the rename, and not killed
    }
}

TEST(Registration, EmbeddedScriptIsTheResource) {
    std::string_view script;
    ASSERT_EQ(find_module_resource(nullptr, "REGISTRY", 104, &script), ERROR_SUCCESS);
    EXPECT_EQ(script.substr(0, 9), "HKCR\r\n{\r\n");
    EXPECT_NE(script.find("\t\t\tInprocServer32 = s '%MODULE%'\r\n"), std::string_view::npos);
    // A known type with an unknown number gives 1814 (ERROR_RESOURCE_NAME_NOT_FOUND), and an
    // unknown type gives 1813 (ERROR_RESOURCE_TYPE_NOT_FOUND).
    EXPECT_EQ(find_module_resource(nullptr, "REGISTRY", 105, &script), 1814);
    EXPECT_EQ(find_module_resource(nullptr, "TYPELIB", 104, &script), 1813);
}

// The "Merit" step drops registry errors and passes the script's result on.
TEST(Registration, MeritErrorsAreDropped) {
    TempRegistry registry;
    ASSERT_EQ(register_server(nullptr), S_OK);
    HKEY deleted = nullptr;
    ASSERT_TRUE(create_key(HKEY_CLASSES_ROOT, "Gone"));
    // The key is opened and then deleted, which leaves a handle whose key is gone, so that the
    // Merit step has an error to drop.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Gone", 0, KEY_ALL_ACCESS, &deleted), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Gone"), ERROR_SUCCESS);
    const RegKeyHandle broken(deleted);
    // One success and two kinds of failure: each must come back unchanged, neither replaced by the
    // registry error nor turned into success.
    const HRESULT results[] = {S_OK, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), DISP_E_EXCEPTION};
    for (HRESULT script_result : results) {
        EXPECT_EQ(write_merit_after_script(script_result, broken), script_result);
    }
    // Without the class key nothing is written and nothing reported.
    ASSERT_EQ(unregister_server(nullptr), S_OK);
    EXPECT_EQ(write_merit_after_script(S_OK, RegKeyHandle(HKEY_CLASSES_ROOT)), S_OK);
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, kClassKey));
}

TEST(RegKey, SubKeyExists) {
    TempRegistry registry;
    ASSERT_TRUE(create_key(HKEY_CLASSES_ROOT, "CLSID\\Present"));
    const RegKey clsid = RegKey(RegKeyHandle(HKEY_CLASSES_ROOT)).OpenSubKey("CLSID");
    EXPECT_TRUE(clsid.SubKeyExists("Present"));
    // Key names are compared without regard to case, as in the Windows registry.
    EXPECT_TRUE(clsid.SubKeyExists("PRESENT"));
    EXPECT_FALSE(clsid.SubKeyExists("Missing"));
}

TEST(RegKey, SubKeyExistsWithoutReadPermission) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempRegistry registry;
    ASSERT_TRUE(create_key(HKEY_CLASSES_ROOT, "CLSID\\Present"));
    // CLSID is opened while the file is still readable, so the refusal is met by SubKeyExists
    // itself. It has to throw, because returning false would pass off an unreadable registry as a
    // missing key.
    const RegKey clsid = RegKey(RegKeyHandle(HKEY_CLASSES_ROOT)).OpenSubKey("CLSID");
    ASSERT_EQ(chmod(registry.path().c_str(), 0), 0);
    try {
        clsid.SubKeyExists("Present");
        // Reached when nothing was thrown; without it the test would pass silently.
        ADD_FAILURE() << "no exception";
    } catch (const RegKeyException& e) {
        EXPECT_EQ(e.error(), ERROR_ACCESS_DENIED);
    }
}

TEST(RegKey, ErrorsCarryTheirCode) {
    TempRegistry registry;
    const RegKey root{RegKeyHandle(HKEY_CLASSES_ROOT)};
    try {
        root.OpenSubKey("Missing");
        ADD_FAILURE() << "no exception";
    } catch (const RegKeyException& e) {
        EXPECT_EQ(e.error(), ERROR_FILE_NOT_FOUND);
    }
    const RegKeyHandle empty;
    try {
        // An empty handle is rejected on construction, so the error appears here and not at a
        // later use of the key.
        const RegKey copy(empty);
        ADD_FAILURE() << "no exception";
    } catch (const RegKeyException& e) {
        EXPECT_EQ(e.error(), ERROR_INVALID_HANDLE);
    }
    // The root was opened before the file was spoiled, so this error comes from the lookup, which
    // has to notice the changed file.
    registry.write("garbage\n");
    try {
        root.SubKeyExists("Anything");
        ADD_FAILURE() << "no exception";
    } catch (const RegKeyException& e) {
        EXPECT_EQ(e.error(), ERROR_BADDB);
    }
}

TEST(RegKey, CopiesCloseIndependently) {
    TempRegistry registry;
    ASSERT_TRUE(create_key(HKEY_CLASSES_ROOT, "Copied"));
    RegKey original = RegKey(RegKeyHandle(HKEY_CLASSES_ROOT)).OpenSubKey("Copied");
    RegKey copy(original);
    // The copy holds a handle of its own. That is why it can still write after the original is
    // closed.
    EXPECT_NE(copy.Handle(), original.Handle());
    original.Close();
    EXPECT_EQ(original.Handle(), nullptr);
    copy.SetDwordValue("Value", 0x12345678);
    EXPECT_EQ(read_dword(HKEY_CLASSES_ROOT, "Copied", "Value"), 0x12345678u);
    copy.Close();
    // Closing twice is allowed: the first call leaves a null handle and the second has nothing to
    // do.
    copy.Close();
    EXPECT_EQ(copy.Handle(), nullptr);
}

TEST(RegKey, SharedRootsCloseOnce) {
    EXPECT_EQ(shared_root_key(RegRoot::kClassesRoot).Handle(), HKEY_CLASSES_ROOT);
    EXPECT_EQ(shared_root_key(RegRoot::kUsers).Handle(), HKEY_USERS);
    close_shared_root_keys();
    close_shared_root_keys();
    // Once closed, a shared root comes back as a null handle and is not opened again. This state
    // belongs to the process, not to one test.
    EXPECT_EQ(shared_root_key(RegRoot::kClassesRoot).Handle(), nullptr);
}

// Scripts run through the registrar on a scratch tree.
struct ScriptCase {
    const char* name;
    const char* script;
    // For a result other than S_OK the three key lists are not looked at and stay empty.
    HRESULT register_result;
    std::vector<const char*> present_after_register;
    std::vector<const char*> present_after_unregister;
    std::vector<const char*> absent_after_unregister;
};

TEST(Registrar, AppliesScriptsBothWays) {
    // The script of the Outer case creates Outer\Inner\Gone. Unregistering deletes Gone, keeps
    // Inner because of NoRemove, and therefore has to keep Outer too. In the CLSID case the
    // top-level CLSID stays, but P\CLSID goes together with P.
    const ScriptCase cases[] = {
        {"nested keys and values",
         "HKCU { S = s 'top' { val V = s 'v' val N = d '0x10' Child { Leaf = s 'l' } } }",
         S_OK,
         {"S", "S\\Child\\Leaf"},
         {},
         {"S"}},
        {"NoRemove keeps the key, its other subkeys stay",
         "HKCU { NoRemove Keep { Mine = s 'x' } }",
         S_OK,
         {"Keep\\Mine"},
         {"Keep", "Keep\\Other"},
         {"Keep\\Mine"}},
        {"a NoRemove key below keeps its parent",
         "HKCU { Outer { NoRemove Inner { Gone } } }",
         S_OK,
         {"Outer\\Inner\\Gone"},
         {"Outer\\Inner"},
         {"Outer\\Inner\\Gone"}},
        {"keys named CLSID stay, their parent goes",
         "HKCU { P = s 'p' { CLSID = s 'c' } CLSID { Sub } }",
         S_OK,
         {"P\\CLSID", "CLSID\\Sub"},
         {"CLSID"},
         {"P", "CLSID\\Sub"}},
        {"quoted names and doubled quotes",
         "HKCU { 'A B' = s 'it''s' }",
         S_OK,
         {"A B"},
         {},
         {"A B"}},
        {"syntax error", "HKCU { Unclosed = s 'x' ", DISP_E_EXCEPTION, {}, {}, {}},
        {"unknown root", "HKXX { A }", DISP_E_EXCEPTION, {}, {}, {}},
        {"unknown type", "HKCU { A = q 'x' }", DISP_E_EXCEPTION, {}, {}, {}},
        {"val outside a key", "HKCU { val A = s 'x' }", DISP_E_EXCEPTION, {}, {}, {}},
        {"unknown replacement", "HKCU { A = s '%OTHER%' }", DISP_E_EXCEPTION, {}, {}, {}},
        {"bad number", "HKCU { A { val N = d '12x' } }", DISP_E_EXCEPTION, {}, {}, {}},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempRegistry registry;
        // Keep\Other is not named by any script, so it shows whether a NoRemove key loses subkeys
        // that belong to others.
        ASSERT_TRUE(create_key(HKEY_CURRENT_USER, "Keep\\Other"));
        // The replacement list is empty, which is what makes %OTHER% an unknown name.
        EXPECT_EQ(apply_registry_script(c.script, {}, RegistrarMode::kRegister), c.register_result);
        if (c.register_result != S_OK) continue;
        for (const char* key : c.present_after_register) {
            EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, key)) << key;
        }
        EXPECT_EQ(apply_registry_script(c.script, {}, RegistrarMode::kUnregister), S_OK);
        for (const char* key : c.present_after_unregister) {
            EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, key)) << key;
        }
        for (const char* key : c.absent_after_unregister) {
            EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, key)) << key;
        }
        // Unregistering again finds nothing and is no error.
        EXPECT_EQ(apply_registry_script(c.script, {}, RegistrarMode::kUnregister), S_OK);
    }
}

TEST(Registrar, ValuesHaveTheirTypes) {
    TempRegistry registry;
    ASSERT_EQ(apply_registry_script("HKCU { K = s 'd' { val S = s '' val D = d '9961472' } }", {},
                                    RegistrarMode::kRegister),
              S_OK);
    EXPECT_EQ(read_string(HKEY_CURRENT_USER, "K"), "d");
    // An empty string is a stored value, not a missing one.
    EXPECT_EQ(read_string(HKEY_CURRENT_USER, "K", "S"), "");
    // Digits without 0x are read as decimal: 9961472 is 152 * 65536, or 0x00980000.
    EXPECT_EQ(read_dword(HKEY_CURRENT_USER, "K", "D"), 0x00980000u);
    // With NoRemove the key survives, and of its values just S, the one this script names, is
    // deleted. D stays as it was.
    ASSERT_EQ(apply_registry_script("HKCU { NoRemove K { val S = s '' } }", {},
                                    RegistrarMode::kUnregister),
              S_OK);
    EXPECT_FALSE(read_value(HKEY_CURRENT_USER, "K", "S"));
    EXPECT_EQ(read_dword(HKEY_CURRENT_USER, "K", "D"), 0x00980000u);
}

// A failing root is unregistered again before the error comes back.
TEST(Registrar, FailureRollsTheRootBack) {
    TempRegistry registry;
    // The registry refuses a value name with a line break, after the keys
    // before it were written.
    EXPECT_EQ(apply_registry_script("HKCU { First = s 'x' Second { val 'a\nb' = s 'y' } }", {},
                                    RegistrarMode::kRegister),
              HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
    // Both keys were created before the bad value name was refused, so their absence shows the
    // rollback and not an early stop.
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, "First"));
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, "Second"));
}

TEST(RegistryScript, ReplacementsAreMadeOnce) {
    struct Case {
        const char* text;
        const char* value;
        const char* expanded;
    };
    // Names match in any case and %% stands for one percent sign. Inserted text is not scanned
    // again, so a module path that itself contains %MODULE% or a lone % comes through unchanged.
    const Case cases[] = {
        {"s '%MODULE%'", "/a/b.so", "s '/a/b.so'"},
        {"s '%module%' and %%", "x", "s 'x' and %"},
        {"s '%MODULE%'", "/p/%MODULE%/100%", "s '/p/%MODULE%/100%'"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(rgs::expand(c.text, {{"MODULE", c.value}}, &out, nullptr)) << c.text;
        EXPECT_EQ(out, c.expanded);
    }
    std::string out;
    // A single percent sign opens a name that is never closed, which fails the expansion.
    EXPECT_FALSE(rgs::expand("100% sure", {{"MODULE", "x"}}, &out, nullptr));
}

TEST(RegistryScript, QuotedPathsComeBackUnchanged) {
    for (const char* path : {"/it's/here.so", "''", "/a'b'c/'", "/plain/path.so"}) {
        std::string script = "HKCR { K = s '%MODULE%' }";
        std::string expanded;
        // A quote within a quoted script string is written twice, so /it's/here.so has to enter
        // the script as /it''s/here.so and come out of the parser with one quote again.
        const std::string quoted = rgs::quote_for_script(path);
        ASSERT_TRUE(rgs::expand(script, {{"MODULE", quoted}}, &expanded, nullptr));
        rgs::Script parsed;
        std::string error;
        ASSERT_TRUE(rgs::parse(expanded, &parsed, &error)) << error;
        // These sizes are asserted, not just expected, because the lines after them index into the
        // vectors.
        ASSERT_EQ(parsed.roots.size(), 1u);
        ASSERT_EQ(parsed.roots[0].keys.size(), 1u);
        EXPECT_EQ(parsed.roots[0].keys[0].default_value.text, path);
    }
}

TEST(RegistryScript, ParsesTheModuleScript) {
    std::string_view text;
    ASSERT_EQ(find_module_resource(nullptr, "REGISTRY", 104, &text), ERROR_SUCCESS);
    std::string expanded;
    // /m.so contains no quote, so it can be inserted without quote_for_script.
    ASSERT_TRUE(rgs::expand(text, {{"MODULE", "/m.so"}}, &expanded, nullptr));
    rgs::Script script;
    std::string error;
    ASSERT_TRUE(rgs::parse(expanded, &script, &error)) << error;
    ASSERT_EQ(script.roots.size(), 1u);
    const auto& keys = script.roots[0].keys;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].name, "DMO.VellAacDecEmb.1");
    EXPECT_EQ(keys[1].children.size(), 2u);
    // The third root key is marked to stay while the class key inside it is replaced as a whole,
    // so registering clears the module's own class and leaves the other classes alone.
    EXPECT_TRUE(keys[2].no_remove);
    ASSERT_EQ(keys[2].children.size(), 1u);
    const rgs::Key& clsid = keys[2].children[0];
    EXPECT_TRUE(clsid.force_remove);
    EXPECT_EQ(clsid.name, "{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}");
    ASSERT_EQ(clsid.children.size(), 3u);
    EXPECT_EQ(clsid.children[2].default_value.text, "/m.so");
    ASSERT_EQ(clsid.children[2].values.size(), 1u);
    EXPECT_EQ(clsid.children[2].values[0].name, "ThreadingModel");
}

}  // namespace
}  // namespace vellaac
