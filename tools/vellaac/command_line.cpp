/*
 * Builds the whole CLI11 parser in one constructor. Options are bound to the fields of the same
 * CommandLine object, so a parse writes its values straight into decode, info and the two module
 * strings, and the saved subcommand pointers tell afterwards which command was given. Bad values
 * and options that exclude one another are declared here and fail the parse itself. Rules that
 * need several values together, such as -o with more than one input, are left to plan_outputs.
 */
#include "tools/vellaac/command_line.h"

#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace vellaac {

// With a name given here, CLI11 keeps it in the help text instead of taking argv[0].
CommandLine::CommandLine()
    : app("Decodes AAC-LC audio to PCM (16, 24 or 32-bit integers, or 32-bit floats) through the "
          "Vell AAC decoder media object.",
          "vellaac") {
    // GNU-style options on every system: on Windows CLI11 would also take
    // "/word" as an option, and with it an absolute path such as Wine's
    // /home/a.aac.  Subcommands inherit this.
    app.allow_windows_style_options(false);
    // Exactly one command per run: a bare "vellaac" is a parse error.
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Print help for every command and exit");
    app.set_version_flag("--version", std::string("vellaac ") + VELLAAC_VERSION,
                         "Print the program's version and exit");

    // A subcommand copies the inheritable settings when it is created, so the option style above
    // has to be set before this call.
    decode_command = app.add_subcommand("decode", "Decode AAC files to WAV or raw PCM.");
    // This text restates rules that output_format_for, plan_outputs and decode_file carry out; a
    // change to those needs one here too.
    decode_command->footer(
        "Inputs are recognised by their content, whatever their names: ADTS (.aac, also\n"
        "on standard input), MP4 and its kin (.m4a, .m4b, .mp4, .3gp, .3g2, QuickTime\n"
        ".mov), Matroska and WebM (.mka, .mkv, .webm), MPEG transport streams (.ts,\n"
        ".m2ts, .mts; HLS segments), FLV (.flv), CAF (.caf), LOAS/LATM (.latm, .loas)\n"
        "and ADIF (.adif).\n"
        "\n"
        "Without -o or -d each INPUT is written beside it, its extension replaced by\n"
        ".wav (.raw with --format raw).  An OUTPUT's extension says its format: .wav a\n"
        "WAV file; .raw, .pcm or .s16 raw interleaved little-endian PCM; any other is\n"
        "refused unless --format says which.  Standard output (-o -), a pipe or a\n"
        "device gets a WAV stream whose sizes say unknown, unless --format raw.\n"
        "\n"
        "An existing OUTPUT is replaced only once its decode has succeeded, and never\n"
        "with -n.");
    decode_command->add_option("INPUT", decode.inputs, "Files to decode (- for standard input)")
        ->required();
    CLI::Option* output_opt =
        decode_command
            ->add_option("-o,--output", decode.output,
                         "Where to write the PCM of one INPUT (- for standard output)")
            ->type_name("OUTPUT");
    CLI::Option* dir_opt =
        decode_command
            ->add_option("-d,--output-dir", decode.output_dir,
                         "Write OUTDIR/NAME.wav for every INPUT (OUTDIR is created)")
            ->type_name("OUTDIR");
    // The exclusion works in both directions. plan_outputs looks at -o first and would otherwise
    // ignore a -d given with it.
    output_opt->excludes(dir_opt);
    // An explicit format wins over the extension: "-o a.wav --format raw" writes raw PCM. The
    // check matters because output_format_for takes any other non-empty word than "raw" as WAV.
    decode_command
        ->add_option("--format", decode.format,
                     "wav or raw, whatever the output's name (raw under -d: NAME.raw)")
        ->check(CLI::IsMember({"wav", "raw"}));
    // The choices come from the table that sample_format_named searches. That function falls back
    // to s16 for an unknown name, so without this check a mistyped format would quietly give 16
    // bits. A name added to the table is accepted here at once, but the help text has to be edited
    // by hand.
    decode_command
        ->add_option("--sample-format", decode.sample_format,
                     "s16, s24 or s32 (signed integers of those bits) or f32 (32-bit float, full "
                     "scale 1.0); default s16")
        ->check(CLI::IsMember(std::vector<std::string>(std::begin(kSampleFormatNames),
                                                       std::end(kSampleFormatNames))));
    // decode_file turns any other word into 0, no downmix, so a misspelt layout has to be stopped
    // here.
    decode_command
        ->add_option("--downmix", decode.downmix,
                     "stereo or mono: mix every channel into that layout (otherwise each is "
                     "written, a WAV of more than two as WAVE_FORMAT_EXTENSIBLE)")
        ->check(CLI::IsMember({"stereo", "mono"}));
    // run_decode takes a count that is not above 0 as "not given" and uses the number of hardware
    // threads. It also caps the count at the number of inputs: -j 8 with three files starts three
    // threads. "POSITIVE" stands in the help where CLI11 would print the numeric bounds.
    decode_command
        ->add_option("-j,--jobs", decode.jobs, "Files decoded at once (default: one per core)")
        ->check(CLI::Range(1, std::numeric_limits<int>::max(), "POSITIVE"))
        ->type_name("N");
    decode_command->add_flag("-n,--no-clobber", decode.no_clobber,
                             "Never overwrite an existing OUTPUT: skip its INPUT, saying so");
    CLI::Option* quiet_opt =
        decode_command->add_flag("-q,--quiet", decode.quiet, "No progress bar and no summary line");
    // decode_file tests verbose alone and run_decode tests quiet alone, so both together would
    // print the details of each file but no summary.
    decode_command
        ->add_flag("-v,--verbose", decode.verbose,
                   "A line for each file decoded: container, track, codec, rate, channels, "
                   "duration, output format")
        ->excludes(quiet_opt);
    const char* track_help =
        "The audio track to decode, from 1 as 'info' lists them (MP4, Matroska, MPEG-TS; "
        "default: the first AAC track)";
    decode_command->add_option("--track", decode.track, track_help)
        ->check(CLI::Range(1, std::numeric_limits<int>::max(), "POSITIVE"))
        ->type_name("N");
    CLI::Option* module_opt =
        decode_command
            ->add_option("--module", decode.module,
                         "Decoder module to load (default: the one beside the program)")
            ->type_name("PATH");
    // Given --registered, run_decode never loads the module path, so a --module beside it would be
    // silently ignored.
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
    info_command->add_flag("--json", info.json,
                           "The same facts as JSON, for scripts: an array of one object for each "
                           "FILE (one that cannot be read has its \"error\")");
    // The field's default of 0 lies outside the accepted range, so 0 can only mean that no track
    // was named.
    info_command->add_option("--track", info.track, "The audio track to describe (as decode's)")
        ->check(CLI::Range(1, std::numeric_limits<int>::max(), "POSITIVE"))
        ->type_name("N");

    register_command =
        app.add_subcommand("register", "Register the decoder module as a DMO audio decoder.");
    // Optional, unlike decode's INPUT. The register and unregister commands fill separate strings,
    // so the caller must read the one that belongs to the command parsed.
    register_command->add_option("MODULE", register_module,
                                 "Module to register (default: the one beside the program)");
    unregister_command =
        app.add_subcommand("unregister", "Remove the decoder module's registration.");
    unregister_command->add_option("MODULE", unregister_module,
                                   "Module to unregister (default: the one beside the program)");
    // Has no options of its own: list_command is the only trace it leaves after a parse.
    list_command = app.add_subcommand(
        "list", "List the registered DMO audio decoders: name, CLSID, module, merit.");

    // Subcommands copy the app's footer when they are created, so setting it after them keeps
    // these examples out of their own help. The first two exit statuses match run_decode, which
    // does not count a skipped file as failed.
    app.footer(
        "Examples:\n"
        "  vellaac decode song.m4a\n"
        "  vellaac decode song.m4a -o - | sox -t wav - -d\n"
        "  vellaac decode *.aac -d out/ -j 4 --sample-format s24\n"
        "  vellaac info --json song.m4a\n"
        "\n"
        "Exit status:\n"
        "  0  success (under -n files skipped too)\n"
        "  1  a file could not be read, decoded or written, or a registration failed\n"
        "  2  a usage error\n"
        "\n"
        "Environment:\n"
        "  VELLAAC_DEBUG_OUTPUT  where the decoder writes its debug lines off Windows:\n"
        "                        stderr, or a file appended to; nowhere when unset\n"
        "\n"
        "Run 'vellaac COMMAND --help' for the options of a command.");
}

}  // namespace vellaac
