// The commands and options of `vellaac`: the one table that the program
// parses its arguments with and that its manual page is made from, so that
// the two cannot tell different stories.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "tools/vellaac/decode_command.h"

namespace vellaac {

struct InfoOptions {
    std::vector<std::string> files;  // "-" is standard input
    int track = 0;                   // as DecodeOptions::track
    bool json = false;               // an array of one JSON object per file
};

// The parser with every command and option, and where each parse puts its
// values.  Not copyable: the parser holds pointers to the fields.
struct CommandLine {
    CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    CLI::App app;
    DecodeOptions decode;
    InfoOptions info;
    std::string register_module;
    std::string unregister_module;
    CLI::App* decode_command = nullptr;
    CLI::App* info_command = nullptr;
    CLI::App* register_command = nullptr;
    CLI::App* unregister_command = nullptr;
    CLI::App* list_command = nullptr;
};

}  // namespace vellaac
