// Coupling channels (ISO/IEC 14496-3 4.6.8): a coupling channel element's
// channel added to the channels of the elements it names, each through its
// gain element list.  A dependently switched element adds its spectrum,
// band by band, before or after the targets' TNS; an independently switched
// one adds its samples, with one gain, after the filterbank.
#pragma once

#include <cstdint>

#include "syntax/elements.h"

namespace vellaac {

// Calls target(channel, list) for each frame channel the element couples
// to and the gain element list it takes there, in the order of the
// element's targets.  A pair named with cc_l and cc_r both set takes a list
// for each channel; with one of them, that channel alone; with neither,
// both channels share the pair's list.  Targets the frame does not hold
// are passed over (their lists still counted).
template <class Target>
void for_each_coupling_target(const Frame& frame, const CouplingChannelElement& cce,
                              Target&& target);

// The gain of list for group g, band b (an independently switched
// element's lists have one gain, band 0 of group 0 gives it):
// 2^(-m * 2^(gain_element_scale - 3)) of the list's gain element m; when
// gain_element_sign is set, a band's running dpcm gain element carries the
// sign in its lowest bit (1 negative) and m in the rest.  1 for list 0.
float coupling_gain(const CouplingChannelElement& cce, int32_t list, int g, int b);

// target += gain x the element's spectrum, band by band below the
// element's max_sfb, bands of the zero codebook left out.
void couple_spectrum(const CouplingChannelElement& cce, int32_t list, const float* spectrum,
                     float* target);
// target += gain x the element's samples (kFrameLength of them).
void couple_samples(const CouplingChannelElement& cce, int32_t list, const float* samples,
                    float* target);

template <class Target>
void for_each_coupling_target(const Frame& frame, const CouplingChannelElement& cce,
                              Target&& target) {
    int32_t list = 0;
    for (int c = 0; c <= cce.num_coupled_elements; ++c) {
        const int32_t id = cce.cc_target_is_cpe[c] ? ID_CPE : ID_SCE;
        const bool both = cce.cc_l[c] && cce.cc_r[c];
        int32_t channel = -1;
        for (int i = 0; i < frame.element_count && channel < 0; ++i) {
            const FrameElement& e = frame.elements[i];
            if (e.id == id && e.element_instance_tag == cce.cc_target_tag_select[c]) {
                channel = e.channel;
            }
        }
        if (channel >= 0 && id == ID_SCE) {
            target(channel, list);
        } else if (channel >= 0) {
            if (cce.cc_l[c] || !cce.cc_r[c]) target(channel, list);
            if (cce.cc_r[c] || !cce.cc_l[c]) target(channel + 1, both ? list + 1 : list);
        }
        list += both ? 2 : 1;
    }
}

}  // namespace vellaac
