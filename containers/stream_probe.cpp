/*
 * Decodes a stream's first units in a decoder of its own, so that the caller knows the object type
 * and channel count before it sets up its output. The constructor copies each unit it reads into
 * held_, and next() hands those back before it asks the source for more, so the look loses none.
 * take_full_rate() belongs before the first next(), since it drops or rescales the units still
 * held.
 */
#include "containers/stream_probe.h"

#include <algorithm>
#include <memory>

#include "decoder/aac_decoder.h"

namespace vellaac {

namespace {

// The most channels the program decodes (7.1).
constexpr int32_t kProbeChannels = 8;

// A decoder core opened for the full rate, freed with its scope.
struct FullRateDecoder {
    explicit FullRateDecoder(int32_t channels) : state(new AacDecoderState) {
        aac_decoder_open(state.get(), DecoderLimits{channels, 0, SbrMode::kFullRate, true});
    }
    ~FullRateDecoder() { aac_decoder_free(state.get()); }
    FullRateDecoder(const FullRateDecoder&) = delete;
    FullRateDecoder& operator=(const FullRateDecoder&) = delete;
    std::unique_ptr<AacDecoderState> state;
};

}  // namespace

StreamProbe::StreamProbe(MediaSource* source) : source_(source) {
    const StreamInfo& info = source->info();
    channels_ = info.channels;
    // Every layout the program decodes (a configuration that leaves the
    // channels to the frames included).
    FullRateDecoder decoder(kProbeChannels);
    AacDecoderState* s = decoder.state.get();
    if (!aac_decoder_ready(s) || !aac_decoder_select_rate(s, info.sampling_frequency_index)) {
        return;
    }
    // Unannounced SBR is passed as -1 and not 0, because a configuration of AAC LC alone does not
    // rule it out.
    aac_decoder_set_sbr_signalling(s, info.sbr ? 1 : -1, info.ps ? 1 : info.ps_absent ? 0 : -1);
    int looked = 0;
    while (looked < kFramesLooked && held_.size() < kUnitsHeld) {
        Held held;
        ended_ = source->next(&held.unit);
        if (ended_ != MediaSource::Result::kUnit) return;
        held.bytes.assign(held.unit.data, held.unit.data + held.unit.size);
        held.unit.data = held.bytes.data();
        // Moving the vector keeps its heap buffer, so unit.data, set just above, stays right
        // inside the deque.
        held_.push_back(std::move(held));
        const AccessUnit& unit = held_.back().unit;
        if (!may_be_frame(unit)) continue;
        ++looked;
        if (unit.size > static_cast<size_t>(aac_decoder_input_capacity(s)) ||
            !aac_decoder_load_access_unit(s, unit.data, static_cast<int32_t>(unit.size)) ||
            aac_decoder_decode_frame(s) != kFrameDecoded) {
            continue;
        }
        const DecoderOutput out = aac_decoder_output(s);
        if (out.known_after < 0) continue;
        object_type_ = out.object_type;
        if (full_rate()) channels_ = std::max<int>(channels_, out.channels);
        return;
    }
}

void StreamProbe::take_full_rate() {
    if (source_->use_full_rate()) {
        held_.clear();
        return;
    }
    // Units that play whole (those of the sources that do not start over).
    for (Held& held : held_) {
        // Only a unit kept whole is rescaled; a trimmed one retains its count.
        if (held.unit.trim_start == 0 && held.unit.keep == kSamplesPerAccessUnit) {
            held.unit.keep = kFullRateSamplesPerAccessUnit;
        }
    }
}

MediaSource::Result StreamProbe::next(AccessUnit* unit) {
    if (!held_.empty()) {
        current_ = std::move(held_.front());
        held_.pop_front();
        current_.unit.data = current_.bytes.data();
        *unit = current_.unit;
        return MediaSource::Result::kUnit;
    }
    // kEnd or kError from the look is repeated on later calls; a look that stopped on a unit
    // leaves kUnit here, and reading goes on.
    if (ended_ != MediaSource::Result::kUnit) return ended_;
    return source_->next(unit);
}

}  // namespace vellaac
