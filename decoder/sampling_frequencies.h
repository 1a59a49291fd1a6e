// Sampling frequencies by sampling_frequency_index (ISO/IEC 14496-3
// 1.6.3.4), and the one rule that maps a rate to an index.  Indices 0..11
// have band tables and are what this decoder plays; 12 (7350 Hz) only
// appears in stream headers.
#pragma once

#include <cstdint>

namespace vellaac {

inline constexpr int kDecodableSamplingFrequencies = 12;

inline constexpr uint32_t kSamplingFrequencies[13] = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// The sampling_frequency_index whose band tables serve a rate: that of the
// nearest rate of the table (ISO/IEC 14496-3 4.5.1.1, for explicitly coded
// frequencies), so each of the twelve rates gets its own index.
constexpr int32_t sampling_frequency_index_for_rate(uint32_t rate) {
    // The lowest rate each index serves.
    constexpr uint32_t kLowerBounds[11] = {92017, 75132, 55426, 46009, 37566, 27713,
                                           23004, 18783, 13856, 11502, 9391};
    for (int32_t i = 0; i < 11; ++i) {
        if (rate >= kLowerBounds[i]) return i;
    }
    return 11;
}

// The index of a rate that is one of the twelve the decoder plays, as given;
// -1 for any other rate.
constexpr int32_t sampling_frequency_index(uint32_t rate) {
    const int32_t index = sampling_frequency_index_for_rate(rate);
    return kSamplingFrequencies[index] == rate ? index : -1;
}

}  // namespace vellaac
