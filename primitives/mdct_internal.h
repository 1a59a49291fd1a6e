// Hooks into the inverse MDCT for the unit tests: the portable variant that
// the vector one must match bit for bit.
#pragma once

#include "primitives/mdct.h"

namespace vellaac_primitives {

// Whether ippsMDCTInv_32f uses a vector variant in this build.
bool MdctInvHasVectorPath();
// ippsMDCTInv_32f computed with the portable operations only.
IppStatus MdctInvPortable(const Ipp32f* src, Ipp32f* dst, const IppsMDCTInvSpec_32f* setup,
                          Ipp8u* buffer);

}  // namespace vellaac_primitives
