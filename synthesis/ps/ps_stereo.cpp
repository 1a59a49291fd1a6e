#include "synthesis/ps/ps_stereo.h"

#include <cstring>

namespace vellaac::synthesis {

void ps_stereo(const PsData&, PsState* state, float (*re)[kQmfBands], float (*im)[kQmfBands],
               float (*right_re)[kQmfBands], float (*right_im)[kQmfBands]) {
    std::memcpy(right_re, re, sizeof(float) * kQmfBands * kSbrSlots);
    std::memcpy(right_im, im, sizeof(float) * kQmfBands * kSbrSlots);
    ++state->frames;
}

}  // namespace vellaac::synthesis
