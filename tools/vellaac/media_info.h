// The text of `vellaac info`: what a stream holds, one "name: value" line
// each (container, its audio tracks, object type, rate, channels, frames,
// duration, bitrate).
#pragma once

#include <string>

#include "tools/readers/media_source.h"

namespace vellaac {

// Formats what info says.  Unknown totals (an ADTS stream on a pipe) show as
// "unknown".
std::string format_media_info(const StreamInfo& info);

// Opens path ("-" for standard input) and describes it (its audio track
// track, as MediaSourceOptions::track chooses).  When the stream does not
// tell its frame count up front it is read through to count them.  False,
// with *error (naming no file), when the input cannot be opened or read.
bool describe_media(const std::string& path, std::string* text, std::string* error, int track = 0);

}  // namespace vellaac
