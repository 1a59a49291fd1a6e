#include "containers/latm_reader.h"

#include <cerrno>
#include <cstring>

#include "containers/mp4_reader.h"

namespace vellaac {

namespace {

std::string count_of(int n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Why an element was refused, with what it held where that says more.
std::string refusal_message(const LatmElement& e) {
    switch (e.status) {
        case LatmStatus::kSeveralStreams:
            return "LATM with " + count_of(e.programs, "program") + " and " +
                   count_of(e.layers, "layer") + " is not supported: only one of each is";
        case LatmStatus::kFrameLengthType:
            return "LATM frameLengthType " + std::to_string(e.frame_length_type) +
                   " is not supported: only 0 (AAC with payload lengths) is";
        case LatmStatus::kBadConfig:
            return std::string(latm_status_text(e.status)) + ": " +
                   config_status_message(e.config_status, e.mux.config);
        default:
            return latm_status_text(e.status);
    }
}

}  // namespace

LatmReader::LatmReader(ByteSource* source)
    : source_(source), window_(1 << 16), unit_(kLatmMaxElementBytes) {}

// Makes want bytes available from used_; false at the end or on an error.
bool LatmReader::fill(size_t want) {
    if (have_ - used_ >= want) return true;
    if (used_ > 0) {
        std::memmove(window_.data(), window_.data() + used_, have_ - used_);
        have_ -= used_;
        window_offset_ += used_;
        used_ = 0;
    }
    while (have_ < want && !ended_) {
        const long n = source_->read(window_.data() + have_, window_.size() - have_);
        if (n < 0) {
            read_error_ = errno != 0 ? errno : EIO;
            return false;
        }
        if (n == 0) ended_ = true;
        have_ += static_cast<size_t>(n);
    }
    return have_ - used_ >= want;
}

void LatmReader::refuse(const std::string& why) {
    if (refused_++ == 0) {
        first_refusal_ = why;
        first_refusal_offset_ = window_offset_ + used_;
    }
}

bool LatmReader::take_element(size_t length, bool vouched) {
    const size_t total = kLatmSyncHeaderBytes + length;
    const LatmState before = state_;
    // An element that nothing vouches for must account for its bytes.
    LatmStatus status = latm_parse_element(window_.data() + used_ + kLatmSyncHeaderBytes, length,
                                           !vouched, &state_, &parsed_);
    if (status == LatmStatus::kNoConfiguration && vouched && adopt_next_config()) {
        status = latm_parse_element(window_.data() + used_ + kLatmSyncHeaderBytes, length, false,
                                    &state_, &parsed_);
    }
    if (status != LatmStatus::kOk) {
        if (!vouched) return false;
        if (parsed_.status == LatmStatus::kEmpty) {
            ++empty_;
        } else {
            refuse(refusal_message(parsed_));
        }
        return true;
    }
    if (parsed_.changed && before.has_config && undone(before.mux, total)) {
        // Damage in the configuration alone: where the fields that place the
        // payloads are those in force, the payloads are whole.
        state_ = before;
        const LatmMuxConfig& damaged = parsed_.mux;
        if (damaged.audio_mux_version != before.mux.audio_mux_version ||
            damaged.num_sub_frames != before.mux.num_sub_frames ||
            damaged.other_data_bits != before.mux.other_data_bits) {
            parsed_.payload_count = 0;
            refuse("a change of configuration that the next configuration undoes");
            return true;
        }
        ++damaged_configs_;
        parsed_.changed = false;
    }
    element_ = window_.data() + used_ + kLatmSyncHeaderBytes;
    element_offset_ = window_offset_ + used_;
    if (parsed_.config_damaged) ++damaged_configs_;
    if (parsed_.short_asc_length) ++short_asc_lengths_;
    if (parsed_.changed) config_problem_ = undecodable_config(state_.mux.config);
    if (!config_problem_.empty()) {
        refuse(config_problem_);
        parsed_.payload_count = 0;
    }
    return true;
}

// A stream joined after its configuration was sent: the first one ahead
// serves the elements before it, as it serves those after.  A search that
// finds none is not repeated over the same bytes.
bool LatmReader::adopt_next_config() {
    if (window_offset_ + used_ < searched_to_) return false;
    fill(window_.size());
    if (read_error_ != 0) return false;
    LatmMuxConfig next;
    if (!latm_find_config(window_.data() + used_, have_ - used_, &next)) {
        // An element that reaches past the bytes searched is looked at again.
        searched_to_ = window_offset_ + have_ - (ended_ ? 0 : kMaxElementBytes);
        return false;
    }
    state_.has_config = true;
    state_.mux = next;
    config_problem_ = undecodable_config(next.config);
    return true;
}

// A configuration is sent again and again; a damaged copy of one is not.  So
// a change of configuration is taken for damage when the next configuration
// in view returns to the one in force before it; with none in view, or
// another, it stands.  (The first configuration of a stream has nothing to
// be weighed against: a real change soon after the start looks the same as a
// damaged first configuration, and it is taken.)
bool LatmReader::undone(const LatmMuxConfig& before, size_t total) {
    fill(window_.size());
    if (read_error_ != 0) return false;
    LatmMuxConfig next;
    return latm_find_config(window_.data() + used_ + total, have_ - used_ - total, &next) &&
           next == before;
}

LatmReader::Result LatmReader::next(const uint8_t** data, size_t* size) {
    for (;;) {
        while (next_payload_ < parsed_.payload_count) {
            const LatmPayload& p = parsed_.payloads[next_payload_++];
            if (p.bytes == 0) {
                ++empty_;
                continue;
            }
            latm_copy_payload(element_, p, unit_.data());
            *data = unit_.data();
            *size = p.bytes;
            return Result::kUnit;
        }
        parsed_.payload_count = 0;
        next_payload_ = 0;

        // The next element: its sync word and length, its bytes, and two
        // bytes more to see whether another sync word follows.
        if (!fill(kLatmSyncHeaderBytes)) {
            if (read_error_ != 0) return Result::kError;
            skipped_ += have_ - used_;  // trailing bytes too few for a header
            used_ = have_;
            return Result::kEnd;
        }
        const uint8_t* h = window_.data() + used_;
        if (!latm_sync(h)) {
            ++used_;
            ++skipped_;
            continue;
        }
        const size_t length = latm_mux_length(h);
        const size_t total = kLatmSyncHeaderBytes + length;
        fill(total + 2);
        if (read_error_ != 0) return Result::kError;
        h = window_.data() + used_;
        const size_t available = have_ - used_;
        if (available < total) {
            // At the end of the input: a cut-short last element if what
            // there is of it parses as far as it goes.
            LatmState trial = state_;
            LatmElement partial;
            if (latm_parse_element(h + kLatmSyncHeaderBytes, available - kLatmSyncHeaderBytes,
                                   false, &trial, &partial) == LatmStatus::kTooShort) {
                cut_short_ = true;
                used_ = have_;
                return Result::kEnd;
            }
            ++used_;
            ++skipped_;
            continue;
        }
        // Two bytes after it hold a sync word, or it ends the input.
        const bool vouched = available >= total + 2 ? latm_sync(h + total) : available == total;
        if (!take_element(length, vouched)) {
            if (read_error_ != 0) return Result::kError;
            ++used_;
            ++skipped_;
            continue;
        }
        used_ += total;
    }
}

}  // namespace vellaac
