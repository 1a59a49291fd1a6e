// The media object as a Media Foundation transform (IMFTransform).
//
// The transform is a face of the same object: it shares its identity
// (QueryInterface, AddRef and Release go to the object's controlling
// unknown) and its lock, and drives the object's IMediaObject methods, so
// that both interfaces decode by one path to the same PCM.  Media types are
// translated to and from the DMO_MEDIA_TYPE the object negotiates: the
// input MFAudioFormat_AAC (MEDIASUBTYPE_MPEG_HEAAC: MF_MT_USER_DATA is the
// HEAACWAVEINFO after its WAVEFORMATEX, with the AudioSpecificConfig; or,
// without it, MF_MT_AAC_PAYLOAD_TYPE 0 bare units, 1 ADTS frames, 3 LOAS
// elements) or MFAudioFormat_ADTS, the output MFAudioFormat_PCM (16-bit) or
// MFAudioFormat_Float as the object offers them.  Samples are the caller's
// (no MFT_OUTPUT_STREAM_PROVIDES_SAMPLES): each ProcessOutput fills the
// first (contiguous) buffer of the caller's sample with one frame, 1024
// samples of every channel, and reports MFT_OUTPUT_DATA_BUFFER_INCOMPLETE
// while the input sample's frame has blocks left.  Output times are in
// 100 ns units: the input sample's time (later blocks of it 1024 samples
// on each), or, for an input without one, the end of the previous output.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/media_object.h"
#include "platform/mf_types.h"
#include "platform/sync.h"

namespace vellaac {

// An IMediaBuffer over a Media Foundation buffer, kept locked from attach
// until its last reference goes, so that the media object may hold it as
// it holds any input buffer.  One object serves buffer after buffer: it is
// attached again only when free.
class LockedBuffer final : public IMediaBuffer {
  public:
    LockedBuffer() = default;
    LockedBuffer(const LockedBuffer&) = delete;
    LockedBuffer& operator=(const LockedBuffer&) = delete;

    // Locks buffer and holds it, with one reference for the caller.
    HRESULT attach(IMFMediaBuffer* buffer);
    bool attached() const { return buffer_ != nullptr; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    // The last reference unlocks and lets the buffer go.
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE SetLength(DWORD length) override;
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* max_length) override;
    HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** buffer, DWORD* length) override;

  private:
    IMFMediaBuffer* buffer_ = nullptr;
    BYTE* data_ = nullptr;
    DWORD max_length_ = 0;
    DWORD length_ = 0;
    std::atomic<ULONG> references_{0};
};

class MediaFoundationTransform final : public IMFTransform {
  public:
    // identity: the object's controlling unknown; object: its IMediaObject
    // (no reference is taken: the transform lives inside it); lock: its
    // recursive lock.
    MediaFoundationTransform(IUnknown* identity, IMediaObject* object, CRITICAL_SECTION* lock)
        : identity_(identity), object_(object), lock_(lock) {}
    ~MediaFoundationTransform();
    MediaFoundationTransform(const MediaFoundationTransform&) = delete;
    MediaFoundationTransform& operator=(const MediaFoundationTransform&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetStreamLimits(DWORD* input_minimum, DWORD* input_maximum,
                                              DWORD* output_minimum,
                                              DWORD* output_maximum) override;
    HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* inputs, DWORD* outputs) override;
    HRESULT STDMETHODCALLTYPE GetStreamIDs(DWORD input_size, DWORD* input_ids, DWORD output_size,
                                           DWORD* output_ids) override;
    HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD stream,
                                                 MFT_INPUT_STREAM_INFO* info) override;
    HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD stream,
                                                  MFT_OUTPUT_STREAM_INFO* info) override;
    HRESULT STDMETHODCALLTYPE GetAttributes(IMFAttributes** attributes) override;
    HRESULT STDMETHODCALLTYPE GetInputStreamAttributes(DWORD stream,
                                                       IMFAttributes** attributes) override;
    HRESULT STDMETHODCALLTYPE GetOutputStreamAttributes(DWORD stream,
                                                        IMFAttributes** attributes) override;
    HRESULT STDMETHODCALLTYPE DeleteInputStream(DWORD stream) override;
    HRESULT STDMETHODCALLTYPE AddInputStreams(DWORD count, DWORD* ids) override;
    HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD stream, DWORD index,
                                                    IMFMediaType** type) override;
    HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD stream, DWORD index,
                                                     IMFMediaType** type) override;
    HRESULT STDMETHODCALLTYPE SetInputType(DWORD stream, IMFMediaType* type, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE SetOutputType(DWORD stream, IMFMediaType* type, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD stream, IMFMediaType** type) override;
    HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD stream, IMFMediaType** type) override;
    HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD stream, DWORD* flags) override;
    HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD* flags) override;
    HRESULT STDMETHODCALLTYPE SetOutputBounds(LONGLONG lower, LONGLONG upper) override;
    HRESULT STDMETHODCALLTYPE ProcessEvent(DWORD stream, IMFMediaEvent* event) override;
    HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message,
                                             ULONG_PTR parameter) override;
    HRESULT STDMETHODCALLTYPE ProcessInput(DWORD stream, IMFSample* sample, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD count,
                                            MFT_OUTPUT_DATA_BUFFER* buffers,
                                            DWORD* status) override;

  private:
    enum Stream { kInput = 0, kOutput = 1 };

    HRESULT set_type(Stream which, DWORD stream, IMFMediaType* type, DWORD flags);
    HRESULT current_type(Stream which, DWORD stream, IMFMediaType** type);
    // The object's input status as MFT_INPUT_STATUS_ACCEPT_DATA.
    HRESULT input_status(DWORD* flags);

    IUnknown* identity_;
    IMediaObject* object_;
    CRITICAL_SECTION* lock_;
    // Copies of the types set through this interface.
    IMFMediaType* types_[2] = {nullptr, nullptr};
    // The output type's rate and the samples of one frame of it, which give
    // each frame's duration, and the bytes of one frame.
    uint32_t rate_ = 0;
    uint32_t frame_samples_ = 0;
    uint32_t frame_bytes_ = 0;
    LockedBuffer input_buffer_;
    LockedBuffer output_buffer_;
    // Where the next output starts when its input has no time of its own.
    LONGLONG next_time_ = 0;
};

}  // namespace vellaac
