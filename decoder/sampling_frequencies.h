// Sampling frequencies by sampling_frequency_index (ISO/IEC 14496-3
// 1.6.3.4).  Indices 0..11 have band tables and are what this decoder plays;
// 12 (7350 Hz) only appears in stream headers.
#pragma once

#include <cstdint>

namespace vellaac {

inline constexpr int kDecodableSamplingFrequencies = 12;

inline constexpr uint32_t kSamplingFrequencies[13] = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

}  // namespace vellaac
