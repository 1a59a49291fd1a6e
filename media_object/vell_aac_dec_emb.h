// CVellAacDecEmb: the AAC decoder as a DirectX Media Object.
//
// One input buffer is held at a time: one access unit, or an ADTS frame of
// up to four raw data blocks.  Each ProcessOutput decodes one of them into one
// output buffer of 1024 samples, 16-bit or float, for each channel of the
// output type (the input type's, or its stereo downmix; 2048 under a type
// at HE-AAC's full rate, twice the input's, whose decoder runs SBR and PS),
// and reports
// DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE while blocks of the held frame
// remain.  Every IMediaObject method runs
// under the object's recursive lock; QueryInterface, AddRef and Release take
// no lock.  The decoder state is part of the object, so decoding allocates
// nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "decoder/adts.h"
#include "decoder/decoder_state.h"
#include "decoder/latm.h"
#include "decoder/mpeg4_config.h"
#include "media_object/media_foundation.h"
#include "media_object/media_object.h"
#include "platform/media_object.h"
#include "platform/sync.h"
#include "syntax/program_config.h"
#include "synthesis/downmix.h"
#include "synthesis/sbr/sbr_element.h"

namespace vellaac {

class CVellAacDecEmb final : public IMediaObject,
                             public IMediaObjectInPlace,
                             public IAacDecoderReset,
                             public IAacDecoderStatus2,
                             public IAacDecoderErrorHandling,
                             public IAacDecoderLayout {
  public:
    // The largest ADTS frame the object takes, header included: any length
    // the header can state, since a frame of four raw data blocks at a high
    // rate goes well beyond the 2004 bytes one block can fill.
    static constexpr int32_t kMaxAdtsFrameBytes = vellaac::kAdtsMaxFrameBytes;
    // Bytes of PCM per channel of one frame (1024 16-bit samples; twice as
    // many at HE-AAC's full rate).
    static constexpr uint32_t kFrameBytesPerChannel = 2 * kFrameLength;
    // Bytes of float samples per channel of one frame (1024 of 4 bytes).
    static constexpr uint32_t kFloatFrameBytesPerChannel = 4 * kFrameLength;
    // The most channels an input type may have (7.1).
    static constexpr int32_t kMaxTypeChannels = kMaxMixOutputs;

    // A complete instance with its marshaler, queried for riid.
    static HRESULT create(IUnknown* outer, REFIID riid, void** object);

    // IUnknown, shared by the three interfaces; delegating when aggregated.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IMediaObject: streams and media types.
    HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* inputs, DWORD* outputs) override;
    HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD stream, DWORD* flags) override;
    HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD stream, DWORD* flags) override;
    HRESULT STDMETHODCALLTYPE GetInputType(DWORD stream, DWORD index,
                                           DMO_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE GetOutputType(DWORD stream, DWORD index,
                                            DMO_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE SetInputType(DWORD stream, const DMO_MEDIA_TYPE* type,
                                           DWORD flags) override;
    HRESULT STDMETHODCALLTYPE SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* type,
                                            DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE GetInputSizeInfo(DWORD stream, DWORD* size, DWORD* max_lookahead,
                                               DWORD* alignment) override;
    HRESULT STDMETHODCALLTYPE GetOutputSizeInfo(DWORD stream, DWORD* size,
                                                DWORD* alignment) override;
    HRESULT STDMETHODCALLTYPE GetInputMaxLatency(DWORD stream,
                                                 REFERENCE_TIME* max_latency) override;
    HRESULT STDMETHODCALLTYPE SetInputMaxLatency(DWORD stream, REFERENCE_TIME max_latency) override;

    // IMediaObject: streaming.
    HRESULT STDMETHODCALLTYPE Flush() override;
    HRESULT STDMETHODCALLTYPE Discontinuity(DWORD stream) override;
    HRESULT STDMETHODCALLTYPE AllocateStreamingResources() override;
    HRESULT STDMETHODCALLTYPE FreeStreamingResources() override;
    HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD stream, DWORD* flags) override;
    HRESULT STDMETHODCALLTYPE ProcessInput(DWORD stream, IMediaBuffer* buffer, DWORD flags,
                                           REFERENCE_TIME timestamp,
                                           REFERENCE_TIME timelength) override;
    HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD count,
                                            DMO_OUTPUT_DATA_BUFFER* buffers,
                                            DWORD* status) override;
    HRESULT STDMETHODCALLTYPE Lock(LONG lock) override;

    // IMediaObjectInPlace.
    HRESULT STDMETHODCALLTYPE Process(ULONG size, BYTE* data, REFERENCE_TIME start,
                                      DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Clone(IMediaObjectInPlace** result) override;
    HRESULT STDMETHODCALLTYPE GetLatency(REFERENCE_TIME* latency) override;

    // IAacDecoderReset.
    HRESULT STDMETHODCALLTYPE Reset() override;

    // IAacDecoderStatus.
    HRESULT STDMETHODCALLTYPE GetFrameCounts(uint32_t* decoded, uint32_t* not_decoded) override;
    HRESULT STDMETHODCALLTYPE GetConcealedFrames(uint32_t* concealed) override;

    // IAacDecoderErrorHandling.
    HRESULT STDMETHODCALLTYPE SetErrorMode(uint32_t mode) override;
    HRESULT STDMETHODCALLTYPE GetErrorMode(uint32_t* mode) override;
    HRESULT STDMETHODCALLTYPE MarkNextInputDamaged() override;

    // IAacDecoderLayout.
    HRESULT STDMETHODCALLTYPE GetOutputLayout(uint32_t* channels, uint32_t* channel_mask) override;
    HRESULT STDMETHODCALLTYPE GetFrameLayout(uint32_t* channels, uint32_t* channel_mask) override;

  private:
    // The Media Foundation face drives the object through IMediaObject
    // under the object's lock.
    friend class MediaFoundationTransform;

    struct StreamSlot {
        bool type_set = false;
        // Output only: the last ProcessOutput reported an incomplete buffer.
        bool incomplete = false;
        DMO_MEDIA_TYPE current_type{};
    };

    // What an input buffer holds.
    enum class Framing {
        // One access unit, bare or as an ADTS frame: a buffer that begins
        // with the syncword is a frame (MEDIASUBTYPE_RAW_AAC1 without an
        // AudioSpecificConfig).
        kBySyncword,
        // One bare access unit (an AudioSpecificConfig in the format block,
        // or MEDIASUBTYPE_MPEG_HEAAC with payload type 0).
        kBareUnits,
        // One ADTS frame (MEDIASUBTYPE_MPEG_ADTS_AAC, or MPEG_HEAAC with
        // payload type 1).
        kAdtsFrames,
        // One LOAS element, an AudioSyncStream's sync word, length and
        // AudioMuxElement (MPEG_HEAAC with payload type 3).
        kLoasElements,
    };

    // Values of the input type's format block.
    struct InputFormat {
        uint16_t channels = 0;
        uint32_t rate = 0;
        uint32_t byte_rate = 0;
        uint16_t block_align = 0;
        uint16_t bits = 0;
        int32_t sf_index = 11;
        // What one input buffer holds, by the subtype and format block.
        Framing framing = Framing::kBySyncword;
        // The AudioSpecificConfig of an HEAACWAVEINFO, which a LOAS stream
        // starts from until its own StreamMuxConfig comes.
        bool has_config = false;
        AudioSpecificConfig config{};
        // The speakers of the channels: those an AudioSpecificConfig's
        // channel configuration or program config gives them (placed), or
        // the configuration's of that many channels.
        uint32_t mask = 0;
        bool placed = false;
        // The AudioSpecificConfig's channel configuration, -1 without one,
        // and with 0 its program config.
        int32_t channel_configuration = -1;
        ProgramConfig program{};
        // The configuration signals SBR (and PS) explicitly.
        bool sbr = false;
        bool ps = false;
    };

    // What an output type asks of an input: its channels (0 when it does
    // not fit), whether at the full rate of HE-AAC, whether as the stereo of
    // parametric stereo for a mono core, and whether of float samples.
    struct OutputShape {
        int32_t channels = 0;
        bool full_rate = false;
        bool ps_stereo = false;
        bool float_samples = false;
    };

    // The aggregate's own unknown, handed to the outer object.
    class InnerUnknown final : public IUnknown {
      public:
        explicit InnerUnknown(CVellAacDecEmb* owner) : owner_(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;

      private:
        CVellAacDecEmb* owner_;
    };

    class ObjectLock;

    enum Stream { kInput = 0, kOutput = 1 };

    explicit CVellAacDecEmb(IUnknown* outer);
    ~CVellAacDecEmb() = default;
    CVellAacDecEmb(const CVellAacDecEmb&) = delete;
    CVellAacDecEmb& operator=(const CVellAacDecEmb&) = delete;

    // Construction without the marshaler; null when memory runs out.
    static CVellAacDecEmb* construct(IUnknown* outer);
    HRESULT create_marshaler();
    void destroy();

    IUnknown* primary() { return static_cast<IMediaObject*>(this); }
    IUnknown* controlling_unknown() { return outer_ != nullptr ? outer_ : primary(); }
    HRESULT internal_query_interface(REFIID riid, void** object);
    ULONG internal_add_ref();
    ULONG internal_release();

    HRESULT set_type(Stream which, DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags);
    HRESULT check_input_type(const DMO_MEDIA_TYPE* type);
    HRESULT check_output_type(const DMO_MEDIA_TYPE* type) const;
    // What an output type asks for under an input of format `input`: the
    // input's channels, 2 for its stereo downmix or for parametric stereo,
    // at the core's or the full rate, 16-bit or float samples.
    static OutputShape output_shape_for(const DMO_MEDIA_TYPE& type, const InputFormat& input);
    // Opens the decoder for the stream format and output rate, as set-up
    // leaves it; false when its memory could not be had.
    bool open_decoder();
    // The decoder's channel configuration, program config and SBR
    // signalling from the stream format and the output type.
    void configure_decoder();
    // The channels the decoder gives for the stream: two for a mono core
    // with parametric stereo.
    int32_t stream_channels() const { return ps_stereo_ ? 2 : stream_format_.channels; }
    HRESULT get_current_type(Stream which, DWORD stream, DMO_MEDIA_TYPE* type);

    HRESULT handle_input(IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME timestamp);
    HRESULT take_adts_frame(const BYTE* data, uint32_t length);
    HRESULT take_loas_element(const BYTE* data, uint32_t length);
    // The LOAS state a stream starts from: the format block's
    // AudioSpecificConfig where it has one.
    void start_latm();
    HRESULT handle_output(DMO_OUTPUT_DATA_BUFFER* output);
    void decode_held();
    // The samples of a held block that is not decoded, as the error mode
    // makes them.
    void fill_in_held();
    // The decoder's samples in the output layout, as planar rows.
    void shape_output(const float** rows);
    void release_held();

    StreamSlot slots_[2];
    bool types_set_ = false;
    // The output type set is one of 32-bit float samples, not 16-bit.
    bool float_output_ = false;
    bool flushed_ = true;
    bool resources_allocated_ = false;

    InnerUnknown inner_;
    LONG volatile ref_count_ = 0;
    IUnknown* outer_;
    CRITICAL_SECTION lock_;
    // Lock(TRUE) calls not yet matched by Lock(FALSE), all by one thread;
    // the depth is only touched by that thread while it holds lock_.
    std::atomic<std::thread::id> client_lock_owner_{};
    int client_lock_depth_ = 0;
    IUnknown* marshaler_ = nullptr;
    // IMFTransform on the same object.
    MediaFoundationTransform transform_;

    AacDecoderState decoder_;
    bool decoder_set_up_ = false;

    IMediaBuffer* held_buffer_ = nullptr;
    const BYTE* held_data_ = nullptr;
    uint32_t held_length_ = 0;
    REFERENCE_TIME held_timestamp_ = 0;
    bool held_has_time_ = false;
    // The held buffer is an ADTS frame whose access unit lies in
    // adts_frame_; kept apart from adts_seen_, which a Reset clears while
    // the buffer stays held.
    bool held_is_adts_ = false;
    // The held access unit has been decoded into the decoder's time buffer;
    // a ProcessOutput that failed after decoding delivers these samples when
    // called again instead of decoding the unit a second time.
    bool held_decoded_ = false;

    // The stream is ADTS-framed: its last two buffers were ADTS frames.
    // While it is set a buffer that is not an ADTS frame is refused, and the
    // refusal clears it, so a stream of bare units goes on after one.
    bool adts_seen_ = false;
    // The last buffer taken was an ADTS frame.
    bool last_was_adts_ = false;
    // The held buffer is a LOAS element whose payloads lie in latm_element_;
    // the StreamMuxConfig in force, which the elements after carry on with.
    bool held_is_loas_ = false;
    vellaac::LatmState latm_state_{};
    vellaac::LatmElement latm_element_{};
    // A LOAS payload need not start on a byte boundary: each is copied here,
    // aligned, to be decoded.
    uint8_t latm_payload_[vellaac::kLatmMaxElementBytes];
    uint8_t adts_frame_[kMaxAdtsFrameBytes];
    // The walk over the held frame's raw data blocks: at the block the next
    // decode takes; and the frame's header, for its CRCs.
    vellaac::AdtsBlockWalker adts_blocks_{};
    vellaac::AdtsHeader adts_header_{};
    // Blocks of the held buffer (1 for a bare unit) and the one the next
    // ProcessOutput delivers.
    int32_t held_blocks_ = 1;
    int32_t held_block_ = 0;

    // The layout of the samples in the decoder's time buffer: that of the
    // last decoded unit (the stand-in for a unit that is not decoded), with
    // no channels at first (silence in the output's layout).
    SpeakerLayout samples_layout_{0, 0};
    // The layout of the output buffers of the full type: the input type's,
    // or the first decoded unit's of its channel count when the type does
    // not place them (taken).
    SpeakerLayout stream_layout_{0, 0};
    bool stream_layout_taken_ = false;
    // Channels of the output type: the input type's, or 2 for the stereo
    // downmix; 0 while none is set.
    int32_t output_channels_ = 0;
    // The output type is at HE-AAC's full rate, twice the core's (and the
    // decoder opened for it), and stereo for a mono core.
    bool full_rate_ = false;
    bool ps_stereo_ = false;
    // The gains of the last mix and the rows it fills.
    MixMatrix mix_{};
    float mixed_[kMaxMixOutputs][kSbrFrameSamples];
    // A frame of float samples, interleaved: IMediaBuffer promises no
    // alignment, so they are joined here and copied in.
    float float_frame_[kMaxTypeChannels * kSbrFrameSamples];
    uint32_t frames_decoded_ = 0;
    uint32_t frames_not_decoded_ = 0;
    uint32_t frames_concealed_ = 0;
    // What a unit not decoded gives (kAacErrorMode...).
    uint32_t error_mode_ = kAacErrorModeRepeatPrevious;
    // The host marked the next input damaged; the held input is so marked.
    bool next_input_damaged_ = false;
    bool held_damaged_ = false;
    // The samples to deliver for the held block are silence.
    bool held_silent_ = false;
    // Read without the lock by the in-place Process.
    std::atomic<bool> streaming_started_{false};

    InputFormat input_format_;
    // The format of the input type that is set, which the stream is decoded
    // with.  Kept apart from input_format_, which a test-only type or a
    // Reset changes while the set type stays.
    InputFormat stream_format_;
    // Whether the decoder holds the tables of stream_format_'s rate.
    bool rate_selected_ = false;
};

}  // namespace vellaac
