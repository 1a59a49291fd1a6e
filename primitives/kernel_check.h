// The check mode of the kernels: with VELLAAC_CHECK_KERNELS=1 in the
// environment when the first decoder is set up, every kernel of the table
// (and the inverse MDCT and the 16-bit conversion, which choose theirs the
// same way) runs the kernel this machine chose and then the portable one on
// the same inputs, and stops the process at the first difference in their
// bits, naming the kernel.  A whole decode then holds every variant to the
// portable code on real data; the output is the portable kernels'.
#pragma once

#include <cstddef>

#include "primitives/cpu_variants.h"

namespace vellaac::primitives {

// True when the environment asks for the check, read once.
bool kernel_check_requested();

// The table whose kernels run chosen's and the portable ones side by side.
CpuVariants checking_variants(const CpuVariants& chosen);

// One stretch of memory a kernel writes (and may read first).
struct CheckedSpan {
    void* data;
    size_t bytes;
};

// Runs chosen, keeps what it left in spans, puts the spans back as they were
// and runs portable, then stops the process naming kernel if the spans
// differ.  Spans beyond what the check keeps are run through chosen alone.
template <class Chosen, class Portable>
void run_beside_portable(const char* kernel, const CheckedSpan* spans, int count, Chosen&& chosen,
                         Portable&& portable);

namespace check {

// The bytes the check keeps of one call's spans.
inline constexpr size_t kCheckBytes = 48 * 1024;

bool fits(const CheckedSpan* spans, int count);
void save(const CheckedSpan* spans, int count, unsigned char* to);
void restore(const CheckedSpan* spans, int count, const unsigned char* from);
// Stops the process if the spans differ from what save wrote to from.
void compare(const char* kernel, const CheckedSpan* spans, int count, const unsigned char* from);
// Stops the process, naming the kernel that differs.
[[noreturn]] void mismatch(const char* kernel);

}  // namespace check

template <class Chosen, class Portable>
void run_beside_portable(const char* kernel, const CheckedSpan* spans, int count, Chosen&& chosen,
                         Portable&& portable) {
    if (!check::fits(spans, count)) {
        chosen();
        return;
    }
    unsigned char before[check::kCheckBytes];
    unsigned char after[check::kCheckBytes];
    check::save(spans, count, before);
    chosen();
    check::save(spans, count, after);
    check::restore(spans, count, before);
    portable();
    check::compare(kernel, spans, count, after);
}

}  // namespace vellaac::primitives
