/*
 * Turns a frame's quantised values into samples, working in place on rows of shared buffers. A
 * first pass over the elements rebuilds each channel's spectrum, joint stereo included; later
 * passes add coupling, apply TNS and run the filterbank channel by channel. Coupling is visited at
 * up to three points, and each coupling element acts at just one of them. The overlap, window
 * shapes and noise generator carry over to the next frame, so frames must come in stream order,
 * each once.
 */
#include "synthesis/frame_synthesis.h"

#include <cstddef>

#include "primitives/vector.h"
#include "synthesis/coupling.h"
#include "synthesis/inverse_quantization.h"
#include "synthesis/noise_substitution.h"
#include "synthesis/stereo.h"
#include "synthesis/tns_filter.h"

namespace vellaac {

namespace {

// The offset is computed as ptrdiff_t; channel 3, for example, starts at float 3 * 1024 = 3072.
float* row(float* block, int32_t channel) {
    return block + static_cast<ptrdiff_t>(channel) * kFrameLength;
}

enum class CouplingPoint { kBeforeTns, kAfterTns, kAfterFilterbank };

// The independent-switching flag wins over cc_domain, which is read only when the flag is clear.
CouplingPoint coupling_point(const CouplingChannelElement& cce) {
    if (cce.ind_sw_cce_flag) return CouplingPoint::kAfterFilterbank;
    return cce.cc_domain ? CouplingPoint::kAfterTns : CouplingPoint::kBeforeTns;
}

// Adds the frame's coupling channels of one point into their targets.
void couple(const Frame& frame, const FrameStorage& storage, const ChannelBuffers& buffers,
            CouplingPoint point) {
    for (int i = 0; i < frame.element_count; ++i) {
        const FrameElement& e = frame.elements[i];
        if (e.id != ID_CCE) continue;
        const CouplingChannelElement& cce = storage.couplings[e.coupling];
        // Each element matches one point only, so the repeated calls never add it twice.
        if (coupling_point(cce) != point) continue;
        const int32_t own = buffers.coupling_row + e.coupling;
        for_each_coupling_target(frame, cce, [&](int32_t channel, int32_t list) {
            if (point == CouplingPoint::kAfterFilterbank) {
                couple_samples(cce, list, row(buffers.output, own), row(buffers.output, channel));
            } else {
                couple_spectrum(cce, list, row(buffers.spectrum, own),
                                row(buffers.spectrum, channel));
            }
        });
    }
}

}  // namespace

void synthesise_frame(const Frame& frame, const FrameStorage& storage, const RateTables& rate,
                      const FilterbankTables& tables, const ChannelBuffers& buffers,
                      uint32_t* noise_generator) {
    const ChannelStream* channels = storage.channels;
    // Noise is drawn from one generator in element order, so reordering this loop would change the
    // output samples.
    for (int i = 0; i < frame.element_count; ++i) {
        const FrameElement& e = frame.elements[i];
        if (e.id == ID_SCE || e.id == ID_LFE) {
            float* x = row(buffers.spectrum, e.channel);
            inverse_quantize(channels[e.channel], rate, x);
            // Must follow inverse_quantize, which writes the whole row and would erase the noise.
            noise_substitution(channels[e.channel], x, noise_generator);
        } else if (e.id == ID_CPE) {
            const ChannelStream& left = channels[e.channel];
            const ChannelStream& right = channels[e.channel + 1];
            const StereoMask& mask = storage.pairs[e.pair].mask;
            float* l = row(buffers.spectrum, e.channel);
            float* r = row(buffers.spectrum, e.channel + 1);
            inverse_quantize(left, rate, l);
            inverse_quantize(right, rate, r);
            noise_substitution(left, right, mask, l, r, noise_generator);
            // Both rows must already hold scaled lines and noise, since the stereo tools combine
            // the two channels.
            ms_stereo(left, right, mask, l, r);
            intensity_stereo(right, mask, l, r);
        } else if (e.id == ID_CCE) {
            // A coupling channel is decoded as a channel of its own, its TNS
            // included, before it adds to any target.
            const ChannelStream& ch = storage.couplings[e.coupling].channel;
            float* x = row(buffers.spectrum, buffers.coupling_row + e.coupling);
            inverse_quantize(ch, rate, x);
            noise_substitution(ch, x, noise_generator);
            tns_filter(ch, rate, x);
        }
    }
    // Waits until the element loop has ended, because a coupling element may precede its targets,
    // whose inverse quantisation would overwrite anything added earlier.
    if (frame.coupling_count > 0) couple(frame, storage, buffers, CouplingPoint::kBeforeTns);
    if (buffers.kept != nullptr) {
        // Takes in coupling added before TNS but not after it; coupling rows are not copied.
        ippsCopy_32f(buffers.spectrum, buffers.kept, frame.channel_count * kFrameLength);
    }
    for (int32_t c = 0; c < frame.channel_count; ++c) {
        tns_filter(channels[c], rate, row(buffers.spectrum, c));
    }
    if (frame.coupling_count > 0) couple(frame, storage, buffers, CouplingPoint::kAfterTns);
    for (int32_t c = 0; c < frame.channel_count; ++c) {
        filterbank(tables, channels[c], &buffers.prev_window_shape[c], row(buffers.spectrum, c),
                   row(buffers.output, c), row(buffers.overlap, c));
    }
    if (frame.coupling_count == 0) return;
    // Independently switched coupling channels have samples of their own,
    // with their own overlap.
    for (int i = 0; i < frame.element_count; ++i) {
        const FrameElement& e = frame.elements[i];
        if (e.id != ID_CCE || !storage.couplings[e.coupling].ind_sw_cce_flag) continue;
        const int32_t own = buffers.coupling_row + e.coupling;
        filterbank(tables, storage.couplings[e.coupling].channel, &buffers.prev_window_shape[own],
                   row(buffers.spectrum, own), row(buffers.output, own), row(buffers.overlap, own));
    }
    // Comes after every target's filterbank call, which overwrites the output row and would
    // discard samples added before it.
    couple(frame, storage, buffers, CouplingPoint::kAfterFilterbank);
}

}  // namespace vellaac
