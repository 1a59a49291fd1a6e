// vellaac register / unregister / list, run as a user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/registry_fixture.h"

namespace {

using vellaac::test::TempRegistry;

struct Outcome {
    int status;
    std::string out;
};

Outcome run(const std::string& arguments) {
    const std::string command =
        std::string("'") + VELLAAC_PROGRAM + "' " + arguments + " 2>/dev/null";
    Outcome result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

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

    registry.write("not a registry\n");
    EXPECT_EQ(run("register " + quoted(VELLAAC_MODULE)).status, 1);
    EXPECT_EQ(run("list").status, 1);
    EXPECT_EQ(registry.contents(), "not a registry\n");
}

}  // namespace
