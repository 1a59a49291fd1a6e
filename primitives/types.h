// Scalar types and status codes shared by the signal-processing primitives.
//
// The decoder was written against a vendor primitives library; this layer
// implements the subset it uses under the same operation names, so the
// decoder's call sites read the same on every platform.
#pragma once

#include <cstdint>

using Ipp8u = uint8_t;
using Ipp16s = int16_t;
using Ipp32s = int32_t;
using Ipp32u = uint32_t;
using Ipp32f = float;

enum IppStatus : int32_t {
    ippStsNoErr = 0,
    ippStsSizeErr = -6,
    ippStsNullPtrErr = -8,
    ippStsMemAllocErr = -9,
    ippStsVLCInputDataErr = -191,         // a codeword is missing from the table
    ippStsVLCAACEscCodeLengthErr = -192,  // an escape sequence longer than 21 bits
    ippStsVLCUsrTblCodeLengthErr = -193,  // a malformed code table
};
