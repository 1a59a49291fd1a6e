// The text of `vellaac info`: what a stream holds, one "name: value" line
// each (container, its audio tracks, object type, rate, channels, frames,
// duration, bitrate).
#pragma once

#include <string>

#include "containers/media_source.h"

namespace vellaac {

// Formats what info says.  Unknown totals (an ADTS stream on a pipe) show as
// "unknown".
std::string format_media_info(const StreamInfo& info);

// The same facts as one JSON object, for scripts, file (the path as given)
// among them: unknown totals are null, the tracks an array of objects with
// the container's id for each ("track_id", "track_number", or "pid" and
// "program").
std::string format_media_info_json(const StreamInfo& info, const std::string& file);

// Opens path ("-" for standard input) and reads what info says of it (its
// audio track track, as MediaSourceOptions::track chooses).  When the
// stream does not tell its frame count up front it is read through to count
// them.  False, with *error (naming no file), when the input cannot be
// opened or read.
bool read_media_info(const std::string& path, StreamInfo* info, std::string* error, int track = 0);

// read_media_info, formatted by format_media_info.
bool describe_media(const std::string& path, std::string* text, std::string* error, int track = 0);

}  // namespace vellaac
