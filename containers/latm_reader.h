// Reads AAC access units from a LOAS stream (ISO/IEC 14496-3 1.7.2:
// AudioSyncStream, each element behind the 11-bit sync word 0x2B7 and a
// 13-bit length, holding an AudioMuxElement), as DVB broadcasts carry AAC.
// The elements are parsed by the decoder's LATM parser (decoder/latm.h);
// this is the stream around them: finding elements, passing over damage,
// reading through a ByteSource with a bounded window.
//
// An element is taken where its sync word is vouched for: its length leads
// to another sync word or to the end of the input, or its own lengths account
// for its bytes exactly.  Otherwise the sync word is taken for a false one in
// damaged bytes, and the search goes on from the byte after it; bytes outside
// elements are counted.  An element that is taken but refused (a damaged or
// unsupported configuration, payloads that overrun it, no configuration
// before it) is passed over whole and counted, and so is one whose
// configuration this decoder cannot decode (undecodable_config): the
// elements after a refused one keep the last good configuration, those after
// an undecodable one share its fate until the next configuration.  A change
// of configuration that the next configuration in view undoes is taken for
// damage: its element is decoded with the configuration in force.  Elements
// before the first configuration take the first one ahead.  An element that
// reaches beyond the end of the input is the cut-short end of the file when
// its bytes so far read as the start of an element, otherwise skipped bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "containers/adts_framer.h"
#include "decoder/latm.h"

namespace vellaac {

class LatmReader {
  public:
    enum class Result { kUnit, kEnd, kError };

    // Largest element: the 13-bit length and its 3-byte header.
    static constexpr size_t kMaxElementBytes = kLatmSyncHeaderBytes + kLatmMaxElementBytes;

    explicit LatmReader(ByteSource* source);  // borrowed

    // The next access unit; *data holds *size (> 0) bytes until the next
    // call.  kError: reading failed (errno in read_error()).
    Result next(const uint8_t** data, size_t* size);

    // Valid once next() has returned a unit: the configuration it was
    // given under, and the byte offset of the element that held it.  (The
    // configuration is the last one taken: where an element is refused
    // after it, next() has not moved on.)
    const AudioSpecificConfig& config() const { return state_.mux.config; }
    bool has_config() const { return state_.has_config; }
    uint64_t element_offset() const { return element_offset_; }

    int read_error() const { return read_error_; }
    // Bytes outside elements: junk, false sync words.
    uint64_t skipped_bytes() const { return skipped_; }
    // Elements that held no access unit with data: empty elements, payloads
    // of no bytes.
    uint64_t empty_units() const { return empty_; }
    // Elements passed over (see above), and why the first one was and where
    // it starts ("" and 0 while there is none).
    uint64_t refused_elements() const { return refused_; }
    const std::string& first_refusal() const { return first_refusal_; }
    uint64_t first_refusal_offset() const { return first_refusal_offset_; }
    // Elements whose StreamMuxConfig was damaged (it did not parse, or it
    // was a change that the next configuration undid) but whose payloads
    // were whole: decoded with the configuration in force.
    uint64_t damaged_configs() const { return damaged_configs_; }
    // Elements taken whose ascLen was shorter than their AudioSpecificConfig
    // (read whole instead).
    uint64_t short_asc_lengths() const { return short_asc_lengths_; }
    // The last element reaches beyond the end of the input.
    bool cut_short() const { return cut_short_; }

  private:
    bool fill(size_t want);
    // Makes the element at used_ (length bytes after its header) the
    // current one, or counts it as refused; false when its sync word is
    // taken for a false one.
    bool take_element(size_t length, bool vouched);
    // Takes the next configuration ahead for elements before any; false
    // when there is none in view.
    bool adopt_next_config();
    // Whether the change of configuration just taken (from before, in the
    // element of total bytes at used_) is to be taken for damage.
    bool undone(const LatmMuxConfig& before, size_t total);
    void refuse(const std::string& why);

    ByteSource* source_;
    std::vector<uint8_t> window_;  // read ahead from the source
    size_t have_ = 0, used_ = 0;
    uint64_t window_offset_ = 0;  // of window_[0] in the stream
    bool ended_ = false;
    // The current element's AudioMuxElement, in window_: the window moves
    // only once its payloads have been delivered.
    const uint8_t* element_ = nullptr;
    std::vector<uint8_t> unit_;
    LatmState state_;
    LatmElement parsed_;
    // Why the current configuration cannot be decoded here, "" when it can.
    std::string config_problem_;
    int next_payload_ = 0;
    uint64_t element_offset_ = 0;
    int read_error_ = 0;
    uint64_t skipped_ = 0;
    uint64_t empty_ = 0;
    uint64_t refused_ = 0;
    uint64_t short_asc_lengths_ = 0;
    uint64_t damaged_configs_ = 0;
    uint64_t searched_to_ = 0;  // no configuration ahead before here
    std::string first_refusal_;
    uint64_t first_refusal_offset_ = 0;
    bool cut_short_ = false;
};

}  // namespace vellaac
