// Hooks into the inverse MDCT for the unit tests: the portable variant that
// the vector one must match bit for bit.
#pragma once

#include "primitives/mdct.h"

namespace vellaac::primitives {

enum class MdctVariant { kPortable, kSse2, kAvx2 };

// Whether this build and this machine run the variant.
bool mdct_inv_has_variant(MdctVariant variant);
// ippsMDCTInv_32f computed with the given variant (sizes too small for it
// take the next narrower one); ippStsSizeErr, computing nothing, when the
// variant cannot run here.
IppStatus mdct_inv_with(MdctVariant variant, const Ipp32f* src, Ipp32f* dst,
                        const IppsMDCTInvSpec_32f* setup, Ipp8u* buffer);
// The same through the plan read at run time, also for the sizes whose plan
// is fixed when compiling (N = 2048 and 256): both must agree bit for bit.
IppStatus mdct_inv_with_general_plan(MdctVariant variant, const Ipp32f* src, Ipp32f* dst,
                                     const IppsMDCTInvSpec_32f* setup, Ipp8u* buffer);

// Whether ippsMDCTInv_32f uses a vector variant in this build.
bool mdct_inv_has_vector_path();
// ippsMDCTInv_32f computed with the portable operations only.
IppStatus mdct_inv_portable(const Ipp32f* src, Ipp32f* dst, const IppsMDCTInvSpec_32f* setup,
                            Ipp8u* buffer);

}  // namespace vellaac::primitives
