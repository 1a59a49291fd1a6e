// A set-up decoder state for tests that drive single stages of the decoder,
// at 44.1 kHz unless a test selects another rate.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "decoder/aac_decoder.h"
#include "decoder/channel_elements.h"

namespace vellaac::test {

inline constexpr int kRate44100 = 4;  // 49 long bands, 14 short bands

// Sets a channel's windows and groups them: one long window when
// group_lengths is empty, else eight short windows in groups of the given
// lengths.
inline void set_window_groups(AacDecoderState* state, ChannelStream* ch,
                              const std::vector<int>& group_lengths) {
    if (group_lengths.empty()) {
        ch->ics.window_sequence = ONLY_LONG_SEQUENCE;
    } else {
        ch->ics.window_sequence = EIGHT_SHORT_SEQUENCE;
        int bit = 0;
        for (int length : group_lengths) {
            for (int j = 0; j < length; ++j, ++bit) {
                if (bit > 0) ch->ics.scale_factor_grouping[bit - 1] = j > 0;
            }
        }
    }
    setup_window_grouping(state, ch);
}

class DecoderStateTest : public testing::Test {
  protected:
    void SetUp() override {
        state_ = std::make_unique<AacDecoderState>();
        aac_decoder_init(state_.get());
        ASSERT_TRUE(aac_decoder_ready(state_.get()));
        ASSERT_TRUE(aac_decoder_select_rate(state_.get(), kRate44100));
    }
    void TearDown() override { aac_decoder_free(state_.get()); }

    AacDecoderState* s() { return state_.get(); }

    std::unique_ptr<AacDecoderState> state_;
};

}  // namespace vellaac::test
