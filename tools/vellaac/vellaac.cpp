// vellaac: decodes AAC (ADTS streams and the containers that carry it) to 16-bit PCM
// through the decoder media object, and registers that object.
//
// Exit status: 0 success, 1 a file could not be decoded or written (or a
// registration failed), 2 a usage error.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tools/vellaac/decode_command.h"
#include "tools/vellaac/media_info.h"
#include "tools/vellaac/registration_commands.h"

namespace {

constexpr int kUsageError = 2;

int run_info(const std::vector<std::string>& files, int track) {
    int status = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string text, error;
        const std::string name = vellaac::display_name(files[i]);
        if (!vellaac::describe_media(files[i], &text, &error, track)) {
            std::fprintf(stderr, "vellaac: %s: %s\n", name.c_str(), error.c_str());
            status = 1;
            continue;
        }
        if (files.size() > 1) std::printf("%s%s:\n", i > 0 ? "\n" : "", name.c_str());
        std::fputs(text.c_str(), stdout);
    }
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

    CLI::App app{"Decodes AAC-LC audio to 16-bit PCM through the Vell AAC decoder media object.",
                 "vellaac"};
    // GNU-style options on every system: on Windows CLI11 would also take
    // "/word" as an option, and with it an absolute path such as Wine's
    // /home/a.aac.  Subcommands inherit this.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Print help for every command and exit");
    app.set_version_flag("--version", std::string("vellaac ") + VELLAAC_VERSION,
                         "Print the program's version and exit");

    vellaac::DecodeOptions decode;
    CLI::App* decode_cmd = app.add_subcommand(
        "decode",
        "Decode AAC files (ADTS, MP4, Matroska, MPEG-TS, FLV, CAF, LOAS, ADIF) to WAV or\n"
        "raw PCM.\n"
        "An OUTPUT ending in .wav gives a WAV file, any other raw interleaved signed\n"
        "16-bit little-endian PCM (--format chooses regardless of the name); - is\n"
        "standard input or output.  An existing OUTPUT is replaced only once its\n"
        "decode has succeeded.");
    decode_cmd->add_option("INPUT", decode.inputs, "Files to decode (- for standard input)")
        ->required();
    CLI::Option* output_opt =
        decode_cmd->add_option("-o,--output", decode.output, "Where to write the PCM of one INPUT");
    CLI::Option* dir_opt =
        decode_cmd->add_option("-d,--output-dir", decode.output_dir,
                               "Write OUTDIR/NAME.wav for every INPUT (OUTDIR is created)");
    output_opt->excludes(dir_opt);
    decode_cmd
        ->add_option("--format", decode.format,
                     "wav or raw, whatever the output's name (raw under -d: NAME.raw)")
        ->check(CLI::IsMember({"wav", "raw"}));
    decode_cmd
        ->add_option("--downmix", decode.downmix,
                     "stereo or mono: mix every channel into that layout (otherwise each is "
                     "written, a WAV of more than two as WAVE_FORMAT_EXTENSIBLE)")
        ->check(CLI::IsMember({"stereo", "mono"}));
    decode_cmd
        ->add_option("-j,--jobs", decode.jobs, "Files decoded at once (default: one per core)")
        ->check(CLI::Range(1, std::numeric_limits<int>::max(), "POSITIVE"));
    decode_cmd->add_flag("-q,--quiet", decode.quiet, "No progress bar and no summary line");
    const char* track_help =
        "The audio track to decode, from 1 as 'info' lists them (MP4, Matroska, MPEG-TS; "
        "default: the first AAC track)";
    decode_cmd->add_option("--track", decode.track, track_help)
        ->check(CLI::Range(1, std::numeric_limits<int>::max(), "POSITIVE"));
    CLI::Option* module_opt = decode_cmd->add_option(
        "--module", decode.module, "Decoder module to load (default: the one beside the program)");
    decode_cmd
        ->add_flag("--registered", decode.registered,
                   "Create the decoder as registered (CoCreateInstance)")
        ->excludes(module_opt);

    std::vector<std::string> info_files;
    int info_track = 0;
    CLI::App* info_cmd = app.add_subcommand(
        "info",
        "Show container, audio tracks, object type, rate, channels, frames, duration and "
        "bitrate.");
    info_cmd->add_option("FILE", info_files, "Files to describe (- for standard input)")
        ->required();
    info_cmd->add_option("--track", info_track, "The audio track to describe (as decode's)")
        ->check(CLI::Range(1, std::numeric_limits<int>::max(), "POSITIVE"));

    std::string register_module;
    CLI::App* register_cmd =
        app.add_subcommand("register", "Register the decoder module as a DMO audio decoder.");
    register_cmd->add_option("MODULE", register_module,
                             "Module to register (default: the one beside the program)");
    std::string unregister_module;
    CLI::App* unregister_cmd =
        app.add_subcommand("unregister", "Remove the decoder module's registration.");
    unregister_cmd->add_option("MODULE", unregister_module,
                               "Module to unregister (default: the one beside the program)");
    CLI::App* list_cmd = app.add_subcommand(
        "list", "List the registered DMO audio decoders: name, CLSID, module, merit.");

    app.footer(
        "Examples:\n"
        "  vellaac decode song.m4a -o song.wav\n"
        "  vellaac decode *.aac -d out/ -j 4\n"
        "  vellaac info song.m4a\n"
        "Run 'vellaac COMMAND --help' for the options of a command.");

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

    if (decode_cmd->parsed()) {
        std::vector<std::string> outputs;
        std::string problem;
        if (!vellaac::plan_outputs(decode, &outputs, &problem)) {
            return usage_error("decode: " + problem, decode_cmd);
        }
        return vellaac::run_decode(decode, outputs);
    }
    if (info_cmd->parsed()) return run_info(info_files, info_track);
    if (register_cmd->parsed()) return vellaac::run_register(register_module);
    if (unregister_cmd->parsed()) return vellaac::run_unregister(unregister_module);
    if (list_cmd->parsed()) return vellaac::run_list();
    return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
    return check_standard_output(run(argc, argv));
}
