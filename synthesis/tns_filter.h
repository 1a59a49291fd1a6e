// Temporal noise shaping (ISO/IEC 14496-3 4.6.9): the all-pole filters of
// each channel's TNS side data, run over its spectrum in place.
#pragma once

#include <cstdint>

#include "syntax/channel_stream.h"

namespace vellaac {

// Filters the channel's spectrum when it carries TNS data.
void tns_filter(const ChannelStream& channel, const RateTables& rate, float* spectrum);

// Decodes order transmitted coefficient codes into the LPC coefficients
// a[0..order] (a[0] = 1).  Exposed for tests.
void tns_decode_coefficients(int32_t coef_res, int32_t coef_compress, const int32_t* codes,
                             int order, float* a);
// Runs the all-pole filter a[0..order] over the size values x[0..size-1],
// upwards from x[0] for step +1, downwards from x[size-1] for step -1.
// Exposed for tests.
void tns_all_pole_filter(float* x, int size, int step, const float* a, int order);

}  // namespace vellaac
