// The layout of the format blocks the media object reads and writes, as
// WAVEFORMATEX, WAVEFORMATEXTENSIBLE and HEAACWAVEINFO lay them out.
#pragma once

#include <cstdint>

namespace vellaac {

inline constexpr uint16_t kWaveFormatIeeeFloat = 3;
// WAVEFORMATEXTENSIBLE: the WAVEFORMATEX (wFormatTag 0xFFFE, cbSize 22),
// then wValidBitsPerSample, dwChannelMask and the SubFormat GUID.
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
inline constexpr uint32_t kExtensibleBytes = 40;
inline constexpr uint16_t kExtensibleCbSize = 22;
inline constexpr uint32_t kValidBitsOffset = 18;
inline constexpr uint32_t kChannelMaskOffset = 20;
inline constexpr uint32_t kSubFormatOffset = 24;
// HEAACWAVEINFO: after the WAVEFORMATEX, wPayloadType, then
// wAudioProfileLevelIndication, wStructType, wReserved1 and dwReserved2; the
// AudioSpecificConfig follows (HEAACWAVEFORMAT).
inline constexpr uint32_t kHeAacInfoBytes = 12;
inline constexpr uint16_t kPayloadRaw = 0;
inline constexpr uint16_t kPayloadAdts = 1;
inline constexpr uint16_t kPayloadLoas = 3;

}  // namespace vellaac
