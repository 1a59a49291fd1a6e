// A set-up decoder state for tests that drive single stages of the decoder,
// at 44.1 kHz unless a test selects another rate, with a channel stream of
// the test's own for the parsers and stages that take one.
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
inline void set_window_groups(const RateTables& rate, ChannelStream* ch,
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
    setup_window_grouping(rate, ch);
}

class DecoderStateTest : public testing::Test {
  protected:
    void SetUp() override {
        state_ = std::make_unique<AacDecoderState>();
        aac_decoder_init(state_.get());
        ASSERT_TRUE(aac_decoder_ready(state_.get()));
        ASSERT_TRUE(aac_decoder_select_rate(state_.get(), kRate44100));
        channel_ = std::make_unique<ChannelStream>();
    }
    void TearDown() override { aac_decoder_free(state_.get()); }

    AacDecoderState* s() { return state_.get(); }
    // The tables the state's parse reads, and its rate's band tables.
    SyntaxTables& tables() { return state_->syntax; }
    const RateTables& rate() { return state_->syntax.rate; }
    // A channel stream of the test's own, zero at first.
    ChannelStream& channel() { return *channel_; }
    // The records the last frame's parse filled.
    const Frame& frame() { return aac_decoder_frame(state_.get()); }
    const ChannelStream& frame_channel(int c) { return state_->storage.channels[c]; }
    const ChannelPairElement& frame_pair(int p) { return state_->storage.pairs[p]; }
    // Channel c's samples, as the last decoded frame left them.
    float* output(int c) { return state_->buffers.output + c * kFrameLength; }

    std::unique_ptr<AacDecoderState> state_;
    std::unique_ptr<ChannelStream> channel_;
};

}  // namespace vellaac::test
