// The frequency band tables of SBR (ISO/IEC 14496-3 4.6.18.3.2): master,
// high and low resolution, noise floor and limiter tables, and the patches
// of the HF generator (4.6.18.6.3), all derived from one header at one
// output rate.
#pragma once

#include <cstdint>

#include "syntax/sbr_data.h"

namespace vellaac {

// Fills tables from header at the SBR output rate fs_sbr (twice the core's
// rate).  Returns false, tables then unusable, for a header that gives no
// valid tables at that rate (a band range beyond the QMF bank, empty or too
// many bands, more patches or noise bands than the decoding process allows).
bool sbr_frequency_tables(const SbrHeader& header, int32_t fs_sbr, SbrFrequencyTables* tables);

}  // namespace vellaac
