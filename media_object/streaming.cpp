// The data path of the media object: one input buffer held, decoded into one
// output buffer.
#include <cstring>

#include "decoder/aac_decoder.h"
#include "decoder/frame_check.h"
#include "media_object/adts_header.h"
#include "media_object/object_lock.h"
#include "media_object/vell_aac_dec_emb.h"
#include "primitives/convert.h"

namespace vellaac {

namespace {

constexpr DWORD kInputFlags = DMO_INPUT_DATA_BUFFERF_SYNCPOINT | DMO_INPUT_DATA_BUFFERF_TIME |
                              DMO_INPUT_DATA_BUFFERF_TIMELENGTH;

// Holds a reference for a scope.
class BufferReference {
  public:
    explicit BufferReference(IMediaBuffer* buffer) : buffer_(buffer) {
        if (buffer_ != nullptr) buffer_->AddRef();
    }
    ~BufferReference() {
        if (buffer_ != nullptr) buffer_->Release();
    }
    BufferReference(const BufferReference&) = delete;
    BufferReference& operator=(const BufferReference&) = delete;

  private:
    IMediaBuffer* buffer_;
};

}  // namespace

void CVellAacDecEmb::release_held() {
    IMediaBuffer* buffer = held_buffer_;
    held_buffer_ = nullptr;
    held_data_ = nullptr;
    held_length_ = 0;
    held_decoded_ = false;
    held_is_adts_ = false;
    held_is_loas_ = false;
    held_damaged_ = false;
    held_silent_ = false;
    held_blocks_ = 1;
    held_block_ = 0;
    if (buffer != nullptr) buffer->Release();
}

HRESULT CVellAacDecEmb::GetInputStatus(DWORD stream, DWORD* flags) {
    if (stream >= 1) return DMO_E_INVALIDSTREAMINDEX;
    if (flags == nullptr) return E_POINTER;
    *flags = 0;
    ObjectLock lock(&lock_);
    if (!types_set_) return DMO_E_TYPE_NOT_SET;
    if (held_buffer_ == nullptr) *flags = DMO_INPUT_STATUSF_ACCEPT_DATA;
    return S_OK;
}

HRESULT CVellAacDecEmb::ProcessInput(DWORD stream, IMediaBuffer* buffer, DWORD flags,
                                     REFERENCE_TIME timestamp, REFERENCE_TIME) {
    if (buffer == nullptr) return E_POINTER;
    if (stream >= 1) return DMO_E_INVALIDSTREAMINDEX;
    if ((flags & ~kInputFlags) != 0) return E_INVALIDARG;
    ObjectLock lock(&lock_);
    const HRESULT hr = AllocateStreamingResources();
    if (FAILED(hr)) return hr;
    if (held_buffer_ != nullptr) return DMO_E_NOTACCEPTING;
    flushed_ = false;
    return handle_input(buffer, flags, timestamp);
}

HRESULT CVellAacDecEmb::handle_input(IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME timestamp) {
    BYTE* data = nullptr;
    DWORD length = 0;
    const HRESULT hr = buffer->GetBufferAndLength(&data, &length);
    if (FAILED(hr)) return hr;
    // A unit the host marked damaged or lost is not looked at: it stands for
    // one unit of the stream, whatever its bytes, and may have none.
    const bool damaged = next_input_damaged_;
    next_input_damaged_ = false;
    // The sync test needs the first 12 bits.
    if (!damaged && (data == nullptr || length < 2)) return E_INVALIDARG;

    const Framing framing = stream_format_.framing;
    if (damaged) {
        held_is_adts_ = false;
        held_blocks_ = 1;
    } else if (framing == Framing::kLoasElements) {
        const HRESULT taken = take_loas_element(data, length);
        if (taken != S_OK) return taken;
        held_is_loas_ = true;
    } else if (framing == Framing::kAdtsFrames) {
        // Every buffer of the stream is a frame: one without the syncword is
        // not, and gives nothing.
        if (!vellaac::adts_sync(data, length)) return S_FALSE;
        const HRESULT taken = take_adts_frame(data, length);
        if (FAILED(taken)) return taken;
        held_is_adts_ = true;
    } else if (framing == Framing::kBySyncword && vellaac::adts_sync(data, length)) {
        // Each buffer is judged by itself: one that begins with the syncword
        // is an ADTS frame, unless the input type declares bare units.  A
        // bare unit begins with twelve 1 bits only when it is empty (its
        // first element is ID_END) or damaged, so taking it for a frame costs
        // that unit at most; the framing of the stream follows two buffers in
        // a row, never one.
        const HRESULT taken = take_adts_frame(data, length);
        if (FAILED(taken)) return taken;
        // Two frames in a row make the stream ADTS-framed.
        adts_seen_ = last_was_adts_;
        last_was_adts_ = true;
        held_is_adts_ = true;
    } else {
        // Not a frame of an ADTS stream: refused once, and a second such
        // buffer in a row is taken as the bare unit it is.
        const bool refuse = adts_seen_ && framing == Framing::kBySyncword;
        adts_seen_ = false;
        last_was_adts_ = false;
        if (refuse) return S_FALSE;
        if (length > static_cast<uint32_t>(kInputAreaBytes)) return E_INVALIDARG;
        held_is_adts_ = false;
        held_blocks_ = 1;
    }

    held_timestamp_ = timestamp;
    // A buffer without a time stamp is decoded all the same; its output
    // carries none either.
    held_has_time_ = (flags & DMO_INPUT_DATA_BUFFERF_TIME) != 0;
    buffer->AddRef();
    held_buffer_ = buffer;
    held_data_ = data;
    held_length_ = length;
    held_decoded_ = false;
    held_block_ = 0;
    held_damaged_ = damaged;
    return S_OK;
}

HRESULT CVellAacDecEmb::take_adts_frame(const BYTE* data, uint32_t length) {
    const vellaac::AdtsInspection header = vellaac::inspect_adts_header(data, length);
    if (header.frame_length < 0) return E_INVALIDARG;
    // With protection_absent 0 a CRC sits between the header and the
    // first raw data block.
    const int32_t header_length =
        vellaac::kAdtsHeaderBytes + (header.protection_absent == 0 ? vellaac::kAdtsCrcBytes : 0);
    if (header.frame_length < header_length || header.frame_length > kMaxAdtsFrameBytes ||
        static_cast<uint32_t>(header.frame_length) > length) {
        return E_INVALIDARG;
    }
    std::memcpy(adts_frame_, data, header.frame_length);
    adts_header_ = header.header;
    adts_blocks_.start(adts_frame_, header.header);
    held_blocks_ = adts_blocks_.count();
    return S_OK;
}

void CVellAacDecEmb::start_latm() {
    latm_state_ = vellaac::LatmState{};
    // Elements that use the same StreamMuxConfig (useSameStreamMux) may come
    // before the first that carries one: a stream joined mid-way starts from
    // the configuration the format block gives, as one program, one layer and
    // one payload an element, with payload lengths.
    if (stream_format_.framing == Framing::kLoasElements && stream_format_.has_config) {
        latm_state_.has_config = true;
        latm_state_.mux.config = stream_format_.config;
    }
}

HRESULT CVellAacDecEmb::take_loas_element(const BYTE* data, uint32_t length) {
    // A refused element leaves the state as it was, so that it costs itself
    // alone.
    if (vellaac::latm_parse_sync_element(data, length, &latm_state_, &latm_element_) !=
        vellaac::LatmStatus::kOk) {
        return E_INVALIDARG;
    }
    // The tables are those of the input type's rate: an element under a
    // configuration of another rate (the stream has changed) cannot be
    // decoded with them.  Its channels may differ: each frame is given in the
    // input type's shape.
    if (latm_state_.mux.config.sampling_frequency != stream_format_.rate) return E_INVALIDARG;
    if (latm_element_.payload_count == 0) return S_FALSE;
    held_blocks_ = latm_element_.payload_count;
    return S_OK;
}

HRESULT CVellAacDecEmb::ProcessOutput(DWORD flags, DWORD count, DMO_OUTPUT_DATA_BUFFER* buffers,
                                      DWORD* status) {
    if (status == nullptr) return E_POINTER;
    if (count != 1 || (flags & ~static_cast<DWORD>(DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER))) {
        return E_INVALIDARG;
    }
    if (buffers == nullptr) return E_POINTER;
    *status = 0;
    ObjectLock lock(&lock_);
    HRESULT hr = AllocateStreamingResources();
    if (FAILED(hr)) return hr;
    buffers[0].dwStatus = 0;
    hr = handle_output(&buffers[0]);
    slots_[kOutput].incomplete = (buffers[0].dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) != 0;
    return hr;
}

void CVellAacDecEmb::decode_held() {
    const uint8_t* unit = held_data_;
    int32_t size = static_cast<int32_t>(held_length_);
    bool found = true;
    if (held_is_adts_) {
        const vellaac::AdtsBlock block = adts_blocks_.block();
        found = block.found;
        unit = adts_frame_ + block.offset;
        size = block.size;
    } else if (held_is_loas_) {
        const vellaac::LatmPayload& payload = latm_element_.payloads[held_block_];
        vellaac::latm_copy_payload(held_data_, payload, latm_payload_);
        unit = latm_payload_;
        size = static_cast<int32_t>(payload.bytes);
    }
    // Whether the block parsed, which tells where the next one begins.
    int32_t result = kFrameNotDecoded;
    held_silent_ = false;
    if (!held_damaged_ && found && rate_selected_ &&
        aac_decoder_load_access_unit(&decoder_, unit, size)) {
        // An ADTS frame's CRCs are checked; a bare unit or a LOAS payload
        // holds its block alone.
        vellaac::FrameCheckRequest check{};
        check.exact_size = true;
        if (held_is_adts_)
            check = vellaac::adts_block_check(adts_frame_, adts_header_, adts_blocks_);
        aac_decoder_check_next_frame(&decoder_, check);
        result = aac_decoder_decode_frame(&decoder_);
    }
    // A unit without a channel element decodes to no audio: the stand-in
    // covers it as it covers a refused one.
    const int32_t decoded_channels = aac_decoder_channel_count(&decoder_);
    if (result == kFrameDecoded && decoded_channels > 0) {
        samples_layout_ = SpeakerLayout{decoded_channels, aac_decoder_channel_mask(&decoder_)};
        // A type that gives only a channel count takes the speakers of the
        // first unit of that count.
        if (!stream_format_.placed && !stream_layout_taken_ &&
            decoded_channels == stream_layout_.channels) {
            stream_layout_ = samples_layout_;
            stream_layout_taken_ = true;
        }
        ++frames_decoded_;
    } else {
        ++frames_not_decoded_;
        fill_in_held();
    }
    // Decoded once: the walk goes on to the next block here, whatever the
    // output buffer takes.
    if (held_is_adts_) {
        adts_blocks_.advance(result == kFrameDecoded ? aac_decoder_block_bytes(&decoder_) : -1);
    }
    held_decoded_ = true;
}

HRESULT CVellAacDecEmb::handle_output(DMO_OUTPUT_DATA_BUFFER* output) {
    IMediaBuffer* out = output->pBuffer;
    BufferReference reference(out);
    if (held_buffer_ == nullptr || out == nullptr) return S_FALSE;

    BYTE* destination = nullptr;
    DWORD current_length = 0;
    HRESULT hr = out->GetBufferAndLength(&destination, &current_length);
    if (FAILED(hr)) return hr;
    DWORD capacity = 0;
    hr = out->GetMaxLength(&capacity);
    if (FAILED(hr)) return hr;

    if (!held_decoded_) decode_held();
    const int32_t channels = output_channels_;
    const DWORD frame_bytes = static_cast<DWORD>(channels) *
                              (float_output_ ? kFloatFrameBytesPerChannel : kFrameBytesPerChannel);
    if (frame_bytes > capacity) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    if (destination == nullptr) return E_POINTER;
    if (held_silent_) {
        std::memset(destination, 0, frame_bytes);
    } else {
        const float* rows[kMaxTypeChannels];
        shape_output(rows);
        if (float_output_) {
            primitives::join_float_pcm(rows, channels, kFrameLength, float_frame_);
            std::memcpy(destination, float_frame_, frame_bytes);
        } else {
            ippsJoin_32f16s_D2L(rows, channels, 1024, reinterpret_cast<Ipp16s*>(destination));
        }
    }
    hr = out->SetLength(frame_bytes);
    if (FAILED(hr)) return hr;

    output->dwStatus |= DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT;
    if (held_has_time_) {
        // Each block after the first starts 1024 samples later.
        output->dwStatus |= DMO_OUTPUT_DATA_BUFFERF_TIME;
        output->rtTimestamp = held_timestamp_;
        if (held_block_ > 0 && stream_format_.rate > 0) {
            output->rtTimestamp += static_cast<REFERENCE_TIME>(held_block_) * 1024 * 10000000 /
                                   static_cast<REFERENCE_TIME>(stream_format_.rate);
        }
    }
    if (held_block_ + 1 < held_blocks_) {
        ++held_block_;
        held_decoded_ = false;
        output->dwStatus |= DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
        return S_OK;
    }
    release_held();
    return S_OK;
}

void CVellAacDecEmb::fill_in_held() {
    switch (error_mode_) {
        case kAacErrorModeConceal: {
            ++frames_concealed_;
            // The concealed frame has the channels and speakers of the last
            // frame the decoder took.  Before any unit decoded the samples
            // are silence, as they are for a stand-in then.
            const int32_t channels = aac_decoder_conceal_frame(&decoder_);
            if (channels > 0) {
                samples_layout_ = SpeakerLayout{channels, aac_decoder_channel_mask(&decoder_)};
            }
            break;
        }
        case kAacErrorModeZeros:
            held_silent_ = true;
            break;
        default:
            // The decoder's time buffer keeps the last decoded unit's
            // samples.
            break;
    }
}

HRESULT CVellAacDecEmb::GetConcealedFrames(uint32_t* concealed) {
    if (concealed == nullptr) return E_POINTER;
    ObjectLock lock(&lock_);
    *concealed = frames_concealed_;
    return S_OK;
}

HRESULT CVellAacDecEmb::SetErrorMode(uint32_t mode) {
    if (mode != kAacErrorModeRepeatPrevious && mode != kAacErrorModeConceal &&
        mode != kAacErrorModeZeros) {
        return E_INVALIDARG;
    }
    ObjectLock lock(&lock_);
    error_mode_ = mode;
    return S_OK;
}

HRESULT CVellAacDecEmb::GetErrorMode(uint32_t* mode) {
    if (mode == nullptr) return E_POINTER;
    ObjectLock lock(&lock_);
    *mode = error_mode_;
    return S_OK;
}

HRESULT CVellAacDecEmb::MarkNextInputDamaged() {
    ObjectLock lock(&lock_);
    next_input_damaged_ = true;
    return S_OK;
}

void CVellAacDecEmb::shape_output(const float** rows) {
    const int32_t channels = output_channels_;
    const bool downmix = channels != stream_format_.channels;
    const SpeakerLayout to =
        downmix ? SpeakerLayout{channels, default_channel_mask(channels)} : stream_layout_;
    const SpeakerLayout from = samples_layout_;
    // Every unit gives the output's shape, whatever the bitstream held.
    // Before any unit decoded, and for a unit of the output's channels where
    // the type does not place them otherwise, the channels as they are.
    if (from.channels == 0 || (from.channels == channels && !downmix &&
                               (from.mask == to.mask || !stream_format_.placed || channels <= 2))) {
        for (int32_t c = 0; c < channels; ++c) rows[c] = aac_decoder_samples(&decoder_, c);
        return;
    }
    // Mono and stereo streams as they always were: a mono unit fills every
    // channel, a stereo one in a mono stream gives its first channel.
    if (from.channels <= 2 && channels <= 2 && !downmix) {
        for (int32_t c = 0; c < channels; ++c) {
            rows[c] = aac_decoder_samples(&decoder_, from.channels == 2 ? c : 0);
        }
        return;
    }
    const float* sources[kMaxChannels];
    for (int32_t c = 0; c < from.channels; ++c) sources[c] = aac_decoder_samples(&decoder_, c);
    downmix_matrix(from, to, aac_decoder_program_config(&decoder_), &mix_);
    float* mixed[kMaxMixOutputs];
    for (int32_t c = 0; c < channels; ++c) mixed[c] = mixed_[c];
    mix_channels(mix_, sources, mixed, kFrameLength);
    for (int32_t c = 0; c < channels; ++c) rows[c] = mixed_[c];
}

HRESULT CVellAacDecEmb::GetOutputLayout(uint32_t* channels, uint32_t* channel_mask) {
    if (channels == nullptr || channel_mask == nullptr) return E_POINTER;
    ObjectLock lock(&lock_);
    const bool downmix = output_channels_ != 0 && output_channels_ != stream_format_.channels;
    const SpeakerLayout layout =
        downmix ? SpeakerLayout{output_channels_, default_channel_mask(output_channels_)}
                : stream_layout_;
    *channels = static_cast<uint32_t>(layout.channels);
    *channel_mask = layout.mask;
    return S_OK;
}

HRESULT CVellAacDecEmb::GetFrameLayout(uint32_t* channels, uint32_t* channel_mask) {
    if (channels == nullptr || channel_mask == nullptr) return E_POINTER;
    ObjectLock lock(&lock_);
    *channels = static_cast<uint32_t>(samples_layout_.channels);
    *channel_mask = samples_layout_.mask;
    return S_OK;
}

HRESULT CVellAacDecEmb::GetFrameCounts(uint32_t* decoded, uint32_t* not_decoded) {
    if (decoded == nullptr || not_decoded == nullptr) return E_POINTER;
    ObjectLock lock(&lock_);
    *decoded = frames_decoded_;
    *not_decoded = frames_not_decoded_;
    return S_OK;
}

HRESULT CVellAacDecEmb::Flush() {
    ObjectLock lock(&lock_);
    if (!types_set_ || flushed_) return S_OK;
    release_held();
    // What comes after a flush (a seek, a stop and a new run) is not the
    // continuation of what came before: its first frame starts with no
    // overlap, window shape or noise state of the last frame decoded, as
    // after Reset.  Only the synthesis history goes; the tables of the
    // stream's rate, the framing seen and the frame counts stay.
    aac_decoder_restart(&decoder_);
    samples_layout_ = SpeakerLayout{0, 0};
    flushed_ = true;
    return S_OK;
}

HRESULT CVellAacDecEmb::Discontinuity(DWORD stream) {
    if (stream >= 1) return DMO_E_INVALIDSTREAMINDEX;
    ObjectLock lock(&lock_);
    if (!types_set_) return DMO_E_TYPE_NOT_SET;
    // Every access unit is independent of the next for this object: nothing
    // is queued that a discontinuity would have to drain.  The decoder's
    // overlap stays: a discontinuity (which hosts also send at the end of a
    // stream) is not a new start.
    return held_buffer_ != nullptr ? DMO_E_NOTACCEPTING : S_OK;
}

HRESULT CVellAacDecEmb::AllocateStreamingResources() {
    ObjectLock lock(&lock_);
    if (!types_set_) return DMO_E_TYPE_NOT_SET;
    if (resources_allocated_) return S_OK;
    streaming_started_ = true;
    resources_allocated_ = true;
    return S_OK;
}

HRESULT CVellAacDecEmb::FreeStreamingResources() {
    ObjectLock lock(&lock_);
    if (resources_allocated_) {
        resources_allocated_ = false;
        release_held();
    }
    return S_OK;
}

HRESULT CVellAacDecEmb::Lock(LONG lock) {
    const std::thread::id self = std::this_thread::get_id();
    if (lock != 0) {
        EnterCriticalSection(&lock_);
        if (client_lock_depth_++ == 0) client_lock_owner_.store(self, std::memory_order_relaxed);
        return S_OK;
    }
    // Only the thread that locked may unlock, once per Lock(TRUE).  The
    // owner is only ever this thread's own id when this thread stored it.
    if (client_lock_owner_.load(std::memory_order_relaxed) != self) return E_UNEXPECTED;
    if (--client_lock_depth_ == 0) {
        client_lock_owner_.store(std::thread::id(), std::memory_order_relaxed);
    }
    LeaveCriticalSection(&lock_);
    return S_OK;
}

HRESULT CVellAacDecEmb::Process(ULONG size, BYTE* data, REFERENCE_TIME, DWORD flags) {
    if (size > 0 && data == nullptr) return E_POINTER;
    if ((flags & ~static_cast<DWORD>(DMO_INPLACE_ZERO)) != 0) return E_INVALIDARG;
    if (!streaming_started_) {
        const HRESULT hr = AllocateStreamingResources();
        if (FAILED(hr)) return hr;
    }
    // The decoder cannot work in place: the PCM of an access unit is several
    // times larger than the unit.
    return E_NOTIMPL;
}

}  // namespace vellaac
