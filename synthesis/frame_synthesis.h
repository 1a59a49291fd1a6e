// Synthesis of one parsed frame: the stages over the frame's element
// records, in the order of the decoding tools of ISO/IEC 14496-3 -- per
// element inverse quantisation, noise substitution and joint stereo (a
// coupling channel's own TNS too), the coupling channels that add to spectra
// before TNS, TNS, those that add after it, the filterbank, and the coupling
// channels that add to the samples.  It reads only the records it is given and writes
// only the channel buffers and the noise generator.
#pragma once

#include <cstdint>

#include "syntax/channel_stream.h"
#include "syntax/elements.h"
#include "synthesis/filterbank.h"

namespace vellaac {

// A decoder's buffers for its channels: row c of each block (kFrameLength
// floats at c * kFrameLength) belongs to the frame's channel c, row
// coupling_row + k to its coupling channel element k.
struct ChannelBuffers {
    float* spectrum;
    float* output;   // the frame's samples
    float* overlap;  // the last block's second half, for the next frame
    int32_t* prev_window_shape;
    int32_t coupling_row;
    // Where each channel's spectrum is copied before TNS, for concealment
    // (synthesis/concealment.h); null for none.
    float* kept;
};

// Synthesises the frame's channels from the channel streams, pair and
// coupling records of storage that the frame's elements name.
void synthesise_frame(const Frame& frame, const FrameStorage& storage, const RateTables& rate,
                      const FilterbankTables& tables, const ChannelBuffers& buffers,
                      uint32_t* noise_generator);

}  // namespace vellaac
