// `vellaac decode`: decodes files through the media object, one object per
// file, several files in parallel.
#pragma once

#include <string>
#include <vector>

#include "tools/writers/pcm_writer.h"

namespace vellaac {

struct DecodeOptions {
    std::vector<std::string> inputs;  // "-" is standard input
    std::string output;               // with one input: the file ("-" standard output)
    std::string output_dir;           // or: OUTDIR/NAME.wav (NAME.raw) for each input, created
    // With neither, each input's output is beside it, named as under -d.
    std::string format;                 // "wav" or "raw"; empty: from the output's name
    std::string sample_format = "s16";  // one of kSampleFormatNames
    std::string downmix;                // "stereo" or "mono"; empty: every channel
    int jobs = 0;                       // 0: one per core
    bool quiet = false;                 // no progress bar and no summary
    bool verbose = false;               // a line of details for each file decoded
    bool no_clobber = false;            // an existing output file is kept, its input skipped
    std::string module;                 // the module to load; empty: the default one
    bool registered = false;            // activate the class as registered instead
    int track = 0;  // the audio track, from 1 (MP4, Matroska, MPEG-TS); 0 the first AAC
};

// How messages name a file: "-" is "standard input".
std::string display_name(const std::string& path);

// The format of an output: --format's (format, "wav" or "raw") where it is
// given; a WAV stream for standard output ("-"), a pipe or a device; else
// the one the name's extension says (pcm_format_for_extension).  False, with
// *problem saying what to do, when the name says none ("cannot write FLAC:
// use .wav, .raw or --format").
bool output_format_for(const std::string& output, const std::string& format, PcmFormat* result,
                       std::string* problem);

// Whether two output paths name the same file.  Windows' file names ignore
// case, so there Song.wav and song.wav collide.
bool same_output(const std::string& a, const std::string& b);

// Where each input's PCM goes under output_dir: the input's file name with
// its extension replaced by extension (".wav").
std::string output_path_for(const std::string& input, const std::string& output_dir,
                            const std::string& extension = ".wav");

// The output of each input, in order: -o's, OUTDIR's, or beside the input.
// False, with *problem set, for a usage error: several inputs with -o,
// standard input without -o, an output whose format its name does not say
// (output_format_for), or two inputs that would write the same file.
bool plan_outputs(const DecodeOptions& options, std::vector<std::string>* outputs,
                  std::string* problem);

// Runs the command, writing inputs[i] to outputs[i] (from plan_outputs);
// returns the exit status (0 when every file was decoded or, with
// no_clobber, skipped; 1 otherwise).
// Messages go to standard error, one line each.  Each output is written to a
// temporary beside it and renamed into place when its decode has succeeded;
// SIGINT or SIGTERM removes the temporaries and ends the program with 130.
int run_decode(const DecodeOptions& options, const std::vector<std::string>& outputs);

}  // namespace vellaac
