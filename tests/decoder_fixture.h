// A set-up decoder state for tests that drive single stages of the decoder,
// at 44.1 kHz unless a test selects another rate.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "decoder/aac_decoder.h"

namespace vellaac::test {

inline constexpr int kRate44100 = 4;  // 49 long bands, 14 short bands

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
