// One audio track of a file, as the readers list them for `vellaac info`
// and for choosing one with --track.
#pragma once

#include <cstdint>
#include <string>

namespace vellaac {

struct AudioTrack {
    int number = 0;        // among the file's audio tracks, from 1: what --track takes
    uint64_t id = 0;       // the container's own: MP4 track_ID, Matroska TrackNumber, TS PID
    int program = 0;       // the MPEG-TS program_number; 0 in other containers
    std::string codec;     // "AAC", "AC-3", "MP3", ...; for AAC the transport where it differs
    bool aac = false;      // AAC of a form the readers deliver (it may still be undecodable)
    std::string language;  // ISO 639-2 code when the file gives one
};

// The messages of a --track that cannot be followed, the same for every
// container.
inline std::string no_such_track_message(int track, size_t tracks) {
    return "there is no audio track " + std::to_string(track) + ": the file has " +
           std::to_string(tracks);
}
inline std::string not_aac_track_message(int track, const std::string& codec) {
    return "audio track " + std::to_string(track) + " is " + codec + ", not AAC";
}

}  // namespace vellaac
