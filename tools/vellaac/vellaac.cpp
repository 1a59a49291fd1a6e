// vellaac: decodes AAC (ADTS streams and the containers that carry it) to
// PCM through the decoder media object, and registers that object.  Its
// commands and options are in command_line.cpp.
//
// Exit status: 0 success, 1 a file could not be decoded or written (or a
// registration failed), 2 a usage error.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/vellaac/command_line.h"
#include "tools/vellaac/decode_command.h"
#include "tools/vellaac/json.h"
#include "tools/vellaac/media_info.h"
#include "tools/vellaac/registration_commands.h"

namespace {

constexpr int kUsageError = 2;

int run_info(const vellaac::InfoOptions& options) {
    const std::vector<std::string>& files = options.files;
    int status = 0;
    if (options.json) std::fputs("[\n", stdout);
    for (size_t i = 0; i < files.size(); ++i) {
        std::string error;
        const std::string name = vellaac::display_name(files[i]);
        vellaac::StreamInfo info;
        const bool read = vellaac::read_media_info(files[i], &info, &error, options.track);
        if (!read) {
            std::fprintf(stderr, "vellaac: %s: %s\n", name.c_str(), error.c_str());
            status = 1;
        }
        if (options.json) {
            // A file that cannot be read keeps its place, so that the array
            // follows the arguments.
            const std::string object = read ? vellaac::format_media_info_json(info, files[i])
                                            : "{\"file\": " + vellaac::json_string(files[i]) +
                                                  ", \"error\": " + vellaac::json_string(error) +
                                                  "}";
            std::printf("%s%s", object.c_str(), i + 1 < files.size() ? ",\n" : "\n");
            continue;
        }
        if (!read) continue;
        if (files.size() > 1) std::printf("%s%s:\n", i > 0 ? "\n" : "", name.c_str());
        std::fputs(vellaac::format_media_info(info).c_str(), stdout);
    }
    if (options.json) std::fputs("]\n", stdout);
    return status;
}

// What went to standard output must have arrived: a full disk or a closed
// pipe there fails the command (as it fails a decode to "-o -") instead of
// passing for success.
int check_standard_output(int status) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int code = errno;
    if (flushed && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "vellaac: standard output: %s\n",
                 code != 0 ? std::strerror(code) : "write error");
    return status == 0 ? 1 : status;
}

int run(int argc, char** argv) {
    // A closed output pipe must surface as a write error (EPIPE), not end the
    // program silently.
#if defined(SIGPIPE)
    std::signal(SIGPIPE, SIG_IGN);
#endif

    vellaac::CommandLine command_line;
    CLI::App& app = command_line.app;

    // A usage error is one line saying what is wrong and where help is.
    auto usage_error = [&](const std::string& message, const CLI::App* command) {
        std::string help = "vellaac";
        if (command != &app) help += " " + command->get_name();
        std::fprintf(stderr, "vellaac: %s\nRun '%s --help' for usage.\n", message.c_str(),
                     help.c_str());
        return kUsageError;
    };
    const auto known = [&](const std::string& name) {
        return !app.get_subcommands([&](CLI::App* sub) { return sub->check_name(name); }).empty();
    };
    if (argc > 1 && argv[1][0] != '-' && !known(argv[1])) {
        return usage_error(std::string("unknown command '") + argv[1] + "'", &app);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const CLI::App* failed = &app;
        for (CLI::App* sub : app.get_subcommands()) failed = sub;
        return usage_error(e.what(), failed);
    }

    if (command_line.decode_command->parsed()) {
        std::vector<std::string> outputs;
        std::string problem;
        if (!vellaac::plan_outputs(command_line.decode, &outputs, &problem)) {
            return usage_error("decode: " + problem, command_line.decode_command);
        }
        return vellaac::run_decode(command_line.decode, outputs);
    }
    if (command_line.info_command->parsed()) {
        return run_info(command_line.info);
    }
    if (command_line.register_command->parsed()) {
        return vellaac::run_register(command_line.register_module);
    }
    if (command_line.unregister_command->parsed()) {
        return vellaac::run_unregister(command_line.unregister_module);
    }
    if (command_line.list_command->parsed()) return vellaac::run_list();
    return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
    return check_standard_output(run(argc, argv));
}
