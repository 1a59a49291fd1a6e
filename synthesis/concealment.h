// Concealment of a damaged or lost frame, in the MDCT domain, channel by
// channel.
//
// After every good frame the decoder keeps, for each of its channels, the
// spectrum as it stood before TNS (inverse quantised, noise filled, stereo
// undone) and the channel stream it came from (window sequence, shape and
// grouping, TNS data).  A frame that cannot be decoded is then built from
// them: every line keeps its magnitude, and so its band's energy, and takes a
// random sign, the same sign in every channel so that the channels stay as
// correlated as they were; the last good frame's TNS filters shape it in
// time as they shaped that frame, and the filterbank runs with its window
// shape and a window sequence that continues the one before.  Spectra are
// kept before TNS because TNS is what gives a frame its envelope in time:
// signs drawn after it would smear that envelope over the whole frame, while
// the filters run over the new signs rebuild it.
//
// A run of damaged frames holds the level for its first 50 ms, then fades,
// evenly in dB, to -60 dB at 400 ms and to silence after that; since the
// gain is applied to the spectrum, the filterbank's overlap turns each
// step into a smooth ramp.  The first good frame after a faded run is faded
// back in over its 1024 samples from the run's last gain, so that no edge
// clicks.  The output keeps its length: a concealed frame gives 1024 samples
// for every channel of the last good frame.
#pragma once

#include <cstdint>

#include "syntax/channel_stream.h"
#include "synthesis/filterbank.h"
#include "synthesis/frame_synthesis.h"

namespace vellaac {

// What synthesis of a concealed frame reads of a channel stream: its window
// and grouping and its TNS data (whose fields are 6 bits at most).
struct KeptChannel {
    IcsInfo ics;
    int32_t num_windows;
    int32_t num_window_groups;
    int32_t window_group_length[kMaxWindows];
    const int32_t* swb_offset;
    int32_t long_window;
    int32_t tns_data_present;
    int8_t n_filt[kMaxWindows];
    int8_t coef_res[kMaxWindows];
    int8_t length[kMaxWindows][4];
    int8_t order[kMaxWindows][4];
    int8_t direction[kMaxWindows][4];
    int8_t coef_compress[kMaxWindows][4];
    int8_t coef[kMaxWindows][4][32];
};

// What concealment keeps of a decoder's channels; the rows and records lie
// in the decoder's block, one for each channel it was opened for.
struct ConcealmentState {
    float* spectrum;        // row c: channel c's last good spectrum, before TNS
    KeptChannel* channels;  // what channel c's last good stream was
    int32_t capacity;       // rows and streams
    int32_t channel_count;  // channels of the last good frame; 0 before any
    int32_t run;            // frames concealed since the last good one
    float gain;             // of the last frame concealed (1 outside a run)
    int32_t sampling_rate;  // in Hz, for the fade's times
};

// Gain of the run's n-th concealed frame (from 1) at the given rate.
float concealment_gain(int32_t run, int32_t sampling_rate);

// After a good frame whose spectra synthesise_frame kept in state->spectrum
// (ChannelBuffers::kept): takes its channel streams, and fades the frame's
// samples in when it ends a faded run.
void concealment_after_good_frame(ConcealmentState* state, const ChannelStream* channels,
                                  int32_t channel_count, const ChannelBuffers& buffers);

// Synthesises a concealed frame into the channel buffers (samples, overlap,
// window shapes), drawing signs from *generator.  Before any good frame it
// gives silence.  Returns the channels it gave.
int32_t conceal_frame(ConcealmentState* state, const RateTables& rate,
                      const FilterbankTables& tables, const ChannelBuffers& buffers,
                      uint32_t* generator);

}  // namespace vellaac
