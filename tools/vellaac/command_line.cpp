#include "tools/vellaac/command_line.h"

#include <limits>

namespace vellaac {

CommandLine::CommandLine()
    : app("Decodes AAC-LC audio to 16-bit PCM through the Vell AAC decoder media object.",
          "vellaac") {
    // GNU-style options on every system: on Windows CLI11 would also take
    // "/word" as an option, and with it an absolute path such as Wine's
    // /home/a.aac.  Subcommands inherit this.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Print help for every command and exit");
    app.set_version_flag("--version", std::string("vellaac ") + VELLAAC_VERSION,
                         "Print the program's version and exit");

    decode_command = app.add_subcommand(
        "decode",
        "Decode AAC files (ADTS, MP4, Matroska, MPEG-TS, FLV, CAF, LOAS, ADIF) to WAV or\n"
        "raw PCM.\n"
        "An OUTPUT ending in .wav gives a WAV file, any other raw interleaved signed\n"
        "16-bit little-endian PCM (--format chooses regardless of the name); - is\n"
        "standard input or output.  An existing OUTPUT is replaced only once its\n"
        "decode has succeeded.");
    decode_command->add_option("INPUT", decode.inputs, "Files to decode (- for standard input)")
        ->required();
    CLI::Option* output_opt = decode_command->add_option("-o,--output", decode.output,
                                                         "Where to write the PCM of one INPUT");
    CLI::Option* dir_opt =
        decode_command->add_option("-d,--output-dir", decode.output_dir,
                                   "Write OUTDIR/NAME.wav for every INPUT (OUTDIR is created)");
    output_opt->excludes(dir_opt);
    decode_command
        ->add_option("--format", decode.format,
                     "wav or raw, whatever the output's name (raw under -d: NAME.raw)")
        ->check(CLI::IsMember({"wav", "raw"}));
    decode_command
        ->add_option("-j,--jobs", decode.jobs, "Files decoded at once (default: one per core)")
        ->check(CLI::Range(1, std::numeric_limits<int>::max(), "POSITIVE"));
    decode_command->add_flag("-q,--quiet", decode.quiet, "No progress bar and no summary line");
    const char* track_help =
        "The audio track to decode, from 1 as 'info' lists them (MP4, Matroska, MPEG-TS; "
        "default: the first AAC track)";
    decode_command->add_option("--track", decode.track, track_help)
        ->check(CLI::Range(1, std::numeric_limits<int>::max(), "POSITIVE"));
    CLI::Option* module_opt = decode_command->add_option(
        "--module", decode.module, "Decoder module to load (default: the one beside the program)");
    decode_command
        ->add_flag("--registered", decode.registered,
                   "Create the decoder as registered (CoCreateInstance)")
        ->excludes(module_opt);

    info_command = app.add_subcommand(
        "info",
        "Show container, audio tracks, object type, rate, channels, frames, duration and "
        "bitrate.");
    info_command->add_option("FILE", info.files, "Files to describe (- for standard input)")
        ->required();
    info_command->add_option("--track", info.track, "The audio track to describe (as decode's)")
        ->check(CLI::Range(1, std::numeric_limits<int>::max(), "POSITIVE"));

    register_command =
        app.add_subcommand("register", "Register the decoder module as a DMO audio decoder.");
    register_command->add_option("MODULE", register_module,
                                 "Module to register (default: the one beside the program)");
    unregister_command =
        app.add_subcommand("unregister", "Remove the decoder module's registration.");
    unregister_command->add_option("MODULE", unregister_module,
                                   "Module to unregister (default: the one beside the program)");
    list_command = app.add_subcommand(
        "list", "List the registered DMO audio decoders: name, CLSID, module, merit.");

    app.footer(
        "Examples:\n"
        "  vellaac decode song.m4a -o song.wav\n"
        "  vellaac decode *.aac -d out/ -j 4\n"
        "  vellaac info song.m4a\n"
        "Run 'vellaac COMMAND --help' for the options of a command.");
}

}  // namespace vellaac
