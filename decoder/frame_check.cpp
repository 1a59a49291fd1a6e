#include "decoder/frame_check.h"

#include <cmath>
#include <cstdlib>

namespace vellaac {

namespace {

// The scale factor that leaves values unscaled (ISO/IEC 14496-3 4.6.2).
constexpr int32_t kScaleFactorOffset = 100;
constexpr double kNoPeak = -1000.0;

bool coded_band(int32_t codebook) {
    return codebook > ZERO_HCB && codebook <= ESC_HCB;
}

// The CRC verdict, and whether the CRC matched.
bool crc_verdict(const FrameCheckRequest& request, const uint8_t* unit, const Frame& frame,
                 StreamHabits* habits, bool* matched) {
    *matched = false;
    if (!request.crc_present || habits->crc_trust == CrcTrust::kIgnored) return false;
    *matched = request.header_matches &&
               adts_block_crc(unit, frame, request.crc_register) == request.crc_stored;
    if (*matched) {
        habits->crc_trust = CrcTrust::kBelieved;
        return false;
    }
    if (habits->crc_trust == CrcTrust::kBelieved) return true;
    // Not yet believed: decoded as usual, and given up when none of the
    // first frames match.
    if (++habits->crc_failures >= kCrcVerdictFrames) habits->crc_trust = CrcTrust::kIgnored;
    return false;
}

}  // namespace

bool crc_damaged(const FrameCheckRequest& request, const uint8_t* unit, const Frame& frame,
                 StreamHabits* habits) {
    bool matched = false;
    return crc_verdict(request, unit, frame, habits, &matched);
}

StreamHabits initial_stream_habits() {
    return StreamHabits{CrcTrust::kUnknown, 0, 0, 0, false, false};
}

FrameCheckRequest adts_block_check(const uint8_t* frame, const AdtsHeader& h,
                                   const AdtsBlockWalker& blocks) {
    FrameCheckRequest request{};
    request.exact_size = !blocks.by_parse() || blocks.index() == blocks.count() - 1;
    const AdtsBlock block = blocks.block();
    if (h.protection_absent != 0 || blocks.by_parse() || !block.found) return request;
    request.crc_present = true;
    request.header_matches = true;
    const uint16_t header = adts_header_crc(frame, h);
    const uint16_t header_field = adts_crc_field(frame + h.header_size - kAdtsCrcBytes);
    if (blocks.count() == 1) {
        // adts_error_check covers the header and the block together.
        request.crc_register = header;
        request.crc_stored = header_field;
        return request;
    }
    // adts_header_error_check covers the header alone, and each block's own
    // crc_check follows it.
    request.header_matches = header == header_field;
    request.crc_register = kAdtsCrcInit;
    request.crc_stored = adts_crc_field(frame + block.offset + block.size);
    return request;
}

double channel_peak_log2(const ChannelStream& channel) {
    const IcsInfo& ics = channel.ics;
    const int32_t* swb = channel.swb_offset;
    double peak = kNoPeak;
    int32_t w0 = 0;
    for (int g = 0; g < channel.num_window_groups; ++g) {
        const int32_t windows = channel.window_group_length[g];
        for (int b = 0; b < ics.max_sfb; ++b) {
            const int32_t codebook = channel.sfb_cb[g][b];
            const int32_t width = swb[b + 1] - swb[b];
            if (width <= 0) continue;
            double band = kNoPeak;
            if (coded_band(codebook)) {
                // Grouped short windows hold each band's windows together.
                const int16_t* q = channel.quant + 128 * w0 + windows * swb[b];
                int32_t largest = 0;
                for (int32_t i = 0; i < windows * width; ++i) {
                    const int32_t v = std::abs(static_cast<int32_t>(q[i]));
                    if (v > largest) largest = v;
                }
                if (largest == 0) continue;
                band = std::log2(static_cast<double>(largest)) * 4.0 / 3.0 +
                       (channel.sf[g][b] - kScaleFactorOffset) / 4.0;
            } else if (codebook == NOISE_HCB) {
                // Energy 2^(nrg / 2) spread over the band's lines.
                band = channel.sf[g][b] / 4.0 - 0.5 * std::log2(static_cast<double>(width));
            }
            if (band > peak) peak = band;
        }
        w0 += windows;
    }
    return peak;
}

Status check_frame(const FrameCheckRequest& request, const uint8_t* unit, int32_t unit_bytes,
                   int32_t parsed_bytes, const Frame& frame, const ChannelStream* channels,
                   StreamHabits* habits) {
    bool crc_matched = false;
    if (crc_verdict(request, unit, frame, habits, &crc_matched)) return Status::kCrcMismatch;
    for (int32_t c = 0; c < frame.channel_count; ++c) {
        if (channel_peak_log2(channels[c]) > kImplausibleLineLog2) return Status::kImplausible;
    }
    if (!request.exact_size) return Status::kOk;
    const bool filled = parsed_bytes >= unit_bytes;
    if (habits->endings_learnt) {
        // A block whose CRC holds tells the stream's habit better than its
        // first frames did.
        if (!filled && crc_matched) habits->ends_exactly = false;
        if (!filled && habits->ends_exactly) return Status::kImplausible;
        return Status::kOk;
    }
    // One block among the first that stops short may be damage that parsed;
    // a second is the stream's habit.
    if (!filled && ++habits->short_frames > kShortFramesAllowed) {
        habits->endings_learnt = true;
        habits->ends_exactly = false;
    } else if (filled && ++habits->exact_frames >= kExactFrames) {
        habits->endings_learnt = true;
        habits->ends_exactly = true;
    }
    return Status::kOk;
}

}  // namespace vellaac
