// Constant tables of parametric stereo (ISO/IEC 14496-3 8.6.4), generated
// from data/tables by tools/tablegen/gen_tables.py.
#pragma once

#include <cstdint>

namespace vellaac {

// Inter-channel intensity differences as amplitude ratios 10^(IID/20), for
// index -7..7 (normal) and -15..15 (fine), offset to start at 0.
extern const float kPsIidNormal[15];
extern const float kPsIidFine[31];
// Inter-channel coherence rho for index 0..7.
extern const float kPsIccRho[8];
// The 13-tap prototypes of the hybrid analysis filters.
extern const float kPsHybrid8Band20[13];
extern const float kPsHybrid2Band20[13];
extern const float kPsHybrid12Band34[13];
extern const float kPsHybrid8Band34[13];
extern const float kPsHybrid4Band34[13];
// Centre frequencies of the hybrid sub-bands in QMF-band units.
extern const float kPsCentre20[10];
extern const float kPsCentre34[32];
// The parameter band of each hybrid or QMF band of the 20- and 34-band
// layouts (71 and 91 bands).
extern const int8_t kPsParameterBand20[71];
extern const int8_t kPsParameterBand34[91];

}  // namespace vellaac
