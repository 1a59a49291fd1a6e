// `vellaac decode`: decodes files through the media object, one object per
// file, several files in parallel.
#pragma once

#include <string>
#include <vector>

namespace vellaac {

struct DecodeOptions {
    std::vector<std::string> inputs;  // "-" is standard input
    std::string output;               // with one input: the file ("-" standard output)
    std::string output_dir;           // or: OUTDIR/NAME.wav for each input
    int jobs = 0;                     // 0: one per core
    bool quiet = false;               // no progress bar and no summary
    std::string module;               // the module to load; empty: the default one
    bool registered = false;          // activate the class as registered instead
};

// Where each input's PCM goes under output_dir: the input's file name with
// its extension replaced by ".wav".
std::string output_path_for(const std::string& input, const std::string& output_dir);

// Runs the command; returns the exit status (0 when every file was decoded,
// 1 otherwise).  Messages go to standard error, one line each.
int run_decode(const DecodeOptions& options);

}  // namespace vellaac
