// DirectX Media Object interfaces and media-type records.
//
// On Windows this is the system's DMO headers.  Elsewhere it declares a
// stand-in with the same layout and values: DMO_MEDIA_TYPE and
// DMO_OUTPUT_DATA_BUFFER laid out naturally, WAVEFORMATEX packed to 18 bytes,
// the interfaces as abstract classes in the platform's method order, and the
// Mo* media-type helpers exported from the platform library.
#pragma once

#include "platform/types.h"

#if defined(_WIN32)

#include <mediaobj.h>
// mingw-w64's dmort.h declares the Mo* helpers without C linkage; taken
// first, inside extern "C", so that they bind to msdmo's exports.
extern "C" {
#include <dmort.h>
}
#include <dmo.h>
#include <mmreg.h>
#include <uuids.h>

#if defined(__MINGW32__)
// mingw-w64's mediaerr.h gives the DMO error codes as unsigned constants, where
// the Windows SDK types them as HRESULTs (as comparisons with one expect).
#undef DMO_E_INVALIDSTREAMINDEX
#undef DMO_E_INVALIDTYPE
#undef DMO_E_TYPE_NOT_SET
#undef DMO_E_NOTACCEPTING
#undef DMO_E_TYPE_NOT_ACCEPTED
#undef DMO_E_NO_MORE_ITEMS
// The cast gives the constant the signed 32-bit type of an HRESULT, so 0x80040201 becomes
// -2147220991 and a comparison with a returned code has the same type on both sides.
#define DMO_E_INVALIDSTREAMINDEX _HRESULT_TYPEDEF_(0x80040201L)
#define DMO_E_INVALIDTYPE _HRESULT_TYPEDEF_(0x80040202L)
#define DMO_E_TYPE_NOT_SET _HRESULT_TYPEDEF_(0x80040203L)
#define DMO_E_NOTACCEPTING _HRESULT_TYPEDEF_(0x80040204L)
#define DMO_E_TYPE_NOT_ACCEPTED _HRESULT_TYPEDEF_(0x80040205L)
#define DMO_E_NO_MORE_ITEMS _HRESULT_TYPEDEF_(0x80040206L)
#endif  // __MINGW32__

#else  // !_WIN32

// The literals are unsigned because their top bit is set and would not fit a signed 32-bit
// HRESULT. The cast turns them negative, which is what FAILED() tests. The values must stay equal
// to those in the branch above.
inline constexpr HRESULT DMO_E_INVALIDSTREAMINDEX = static_cast<HRESULT>(0x80040201u);
inline constexpr HRESULT DMO_E_INVALIDTYPE = static_cast<HRESULT>(0x80040202u);
inline constexpr HRESULT DMO_E_TYPE_NOT_SET = static_cast<HRESULT>(0x80040203u);
inline constexpr HRESULT DMO_E_NOTACCEPTING = static_cast<HRESULT>(0x80040204u);
inline constexpr HRESULT DMO_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x80040205u);
inline constexpr HRESULT DMO_E_NO_MORE_ITEMS = static_cast<HRESULT>(0x80040206u);

VELLAAC_EXTERN_GUID(IID_IMediaBuffer);           // {59EFF8B9-938C-4A26-82F2-95CB84CDC837}
VELLAAC_EXTERN_GUID(IID_IMediaObject);           // {D8AD0F58-5494-4102-97C5-EC798E59BCF4}
VELLAAC_EXTERN_GUID(IID_IMediaObjectInPlace);    // {651B9AD0-0FC7-4AA9-9538-D89931010741}
VELLAAC_EXTERN_GUID(MEDIATYPE_Audio);            // {73647561-0000-0010-8000-00AA00389B71}
// The tail is the one MEDIATYPE_Audio has, and the leading field holds 1, the value of
// WAVE_FORMAT_PCM: a wave format tag becomes a subtype by taking the place of the first field.
VELLAAC_EXTERN_GUID(MEDIASUBTYPE_PCM);           // {00000001-0000-0010-8000-00AA00389B71}
VELLAAC_EXTERN_GUID(FORMAT_WaveFormatEx);        // {05589F81-C356-11CE-BF01-00AA0055595A}
VELLAAC_EXTERN_GUID(DMOCATEGORY_AUDIO_DECODER);  // {57F2DB8B-E6BB-4513-9D43-DCD2A6593125}

// The record owns two things, the block at pbFormat and one reference on pUnk, so a plain struct
// copy would leave two owners; MoCopyMediaType makes a real copy. With 4-byte BOOL and ULONG and
// 8-byte pointers, the fields before pUnk take 60 bytes, pUnk is aligned to offset 64 and the
// record is 88 bytes long.
struct DMO_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    // Length in bytes of the block at pbFormat. The helpers keep it 0 whenever pbFormat is null.
    ULONG cbFormat;
    BYTE* pbFormat;
};

inline constexpr WORD WAVE_FORMAT_PCM = 1;

#pragma pack(push, 1)
// For PCM the fields depend on one another: 2 channels of 16 bits give nBlockAlign 2 * 16 / 8 = 4,
// and at 44100 samples per second nAvgBytesPerSec is 44100 * 4 = 176400.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    // Counts the format bytes that follow this struct, not the struct itself, so a format block
    // with 2 extra bytes is 18 + 2 = 20 bytes long.
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes on every platform");

// Bits for the flags argument of ProcessInput. The time arguments count only when their bits are
// set, so a buffer with both a timestamp and a length carries 0x2 | 0x4 = 0x6.
enum _DMO_INPUT_DATA_BUFFER_FLAGS {
    DMO_INPUT_DATA_BUFFERF_SYNCPOINT = 0x1,
    DMO_INPUT_DATA_BUFFERF_TIME = 0x2,
    DMO_INPUT_DATA_BUFFERF_TIMELENGTH = 0x4,
};

enum _DMO_OUTPUT_DATA_BUFFER_FLAGS {
    DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT = 0x1,
    DMO_OUTPUT_DATA_BUFFERF_TIME = 0x2,
    DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH = 0x4,
    // Reported in dwStatus when the object has more output waiting for this stream, so the caller
    // should call ProcessOutput again before feeding more input.
    DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE = 0x01000000,
};

enum _DMO_INPUT_STATUS_FLAGS {
    DMO_INPUT_STATUSF_ACCEPT_DATA = 0x1,
};

enum _DMO_SET_TYPE_FLAGS {
    DMO_SET_TYPEF_TEST_ONLY = 0x1,
    DMO_SET_TYPEF_CLEAR = 0x2,
};

enum _DMO_PROCESS_OUTPUT_FLAGS {
    DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER = 0x1,
};

// DMO_INPLACE_NORMAL is zero and so cannot be tested as a bit; it is the absence of
// DMO_INPLACE_ZERO.
enum _DMO_INPLACE_PROCESS_FLAGS {
    DMO_INPLACE_NORMAL = 0x0,
    DMO_INPLACE_ZERO = 0x1,
};

struct IMediaBuffer : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetLength(DWORD length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* max_length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** buffer, DWORD* length) = 0;
};

// This has to stay outside the packed region above. With 8-byte pointers, 4 bytes of padding
// follow dwStatus and the struct is 32 bytes; packed it would be 28, and a caller's array of them
// would be read at the wrong offsets.
struct DMO_OUTPUT_DATA_BUFFER {
    IMediaBuffer* pBuffer;
    DWORD dwStatus;
    REFERENCE_TIME rtTimestamp;
    REFERENCE_TIME rtTimelength;
};

// Callers reach these methods by their position in the vtable, so the declarations must not be
// reordered, removed or added to. IUnknown takes slots 0 to 2, GetStreamCount is slot 3 and Lock,
// the last of the 21 methods, is slot 23.
struct IMediaObject : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* inputs, DWORD* outputs) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD stream, DWORD* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD stream, DWORD* flags) = 0;
    // A caller lists the types on offer by counting index up from 0 until DMO_E_NO_MORE_ITEMS
    // comes back.
    virtual HRESULT STDMETHODCALLTYPE GetInputType(DWORD stream, DWORD index,
                                                   DMO_MEDIA_TYPE* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputType(DWORD stream, DWORD index,
                                                    DMO_MEDIA_TYPE* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInputType(DWORD stream, const DMO_MEDIA_TYPE* type,
                                                   DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* type,
                                                    DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputSizeInfo(DWORD stream, DWORD* size,
                                                       DWORD* max_lookahead, DWORD* alignment) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputSizeInfo(DWORD stream, DWORD* size,
                                                        DWORD* alignment) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputMaxLatency(DWORD stream,
                                                         REFERENCE_TIME* max_latency) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInputMaxLatency(DWORD stream,
                                                         REFERENCE_TIME max_latency) = 0;
    virtual HRESULT STDMETHODCALLTYPE Flush() = 0;
    virtual HRESULT STDMETHODCALLTYPE Discontinuity(DWORD stream) = 0;
    virtual HRESULT STDMETHODCALLTYPE AllocateStreamingResources() = 0;
    virtual HRESULT STDMETHODCALLTYPE FreeStreamingResources() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD stream, DWORD* flags) = 0;
    // Times are in units of 100 nanoseconds, so one second is 10000000.
    virtual HRESULT STDMETHODCALLTYPE ProcessInput(DWORD stream, IMediaBuffer* buffer, DWORD flags,
                                                   REFERENCE_TIME timestamp,
                                                   REFERENCE_TIME timelength) = 0;
    virtual HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD count,
                                                    DMO_OUTPUT_DATA_BUFFER* buffers,
                                                    DWORD* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE Lock(LONG lock) = 0;
};

// Process works on the bytes at data where they lie, so no output buffer is passed.
struct IMediaObjectInPlace : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Process(ULONG size, BYTE* data, REFERENCE_TIME start,
                                              DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IMediaObjectInPlace** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLatency(REFERENCE_TIME* latency) = 0;
};

// Media-type helpers.  Format blocks come from CoTaskMemAlloc, so a type made
// by one party may be freed by another.
VELLAAC_PLATFORM_API HRESULT MoInitMediaType(DMO_MEDIA_TYPE* type, DWORD format_bytes);
// Frees what the record owns but not the record, which suits one filled by MoInitMediaType or
// MoCopyMediaType. A record from MoCreateMediaType or MoDuplicateMediaType goes to
// MoDeleteMediaType instead.
VELLAAC_PLATFORM_API HRESULT MoFreeMediaType(DMO_MEDIA_TYPE* type);
VELLAAC_PLATFORM_API HRESULT MoCopyMediaType(DMO_MEDIA_TYPE* destination,
                                             const DMO_MEDIA_TYPE* source);
VELLAAC_PLATFORM_API HRESULT MoCreateMediaType(DMO_MEDIA_TYPE** type, DWORD format_bytes);
VELLAAC_PLATFORM_API HRESULT MoDeleteMediaType(DMO_MEDIA_TYPE* type);
VELLAAC_PLATFORM_API HRESULT MoDuplicateMediaType(DMO_MEDIA_TYPE** destination,
                                                  const DMO_MEDIA_TYPE* source);

#endif  // _WIN32

#if !defined(_WIN32) || defined(__MINGW32__)
// The stream information flags (mingw-w64's mediaobj.h lacks them too).
enum _DMO_INPUT_STREAM_INFO_FLAGS {
    DMO_INPUT_STREAMF_WHOLE_SAMPLES = 0x1,
    DMO_INPUT_STREAMF_SINGLE_SAMPLE_PER_BUFFER = 0x2,
    DMO_INPUT_STREAMF_FIXED_SAMPLE_SIZE = 0x4,
    DMO_INPUT_STREAMF_HOLDS_BUFFERS = 0x8,
};

enum _DMO_OUTPUT_STREAM_INFO_FLAGS {
    DMO_OUTPUT_STREAMF_WHOLE_SAMPLES = 0x1,
    DMO_OUTPUT_STREAMF_SINGLE_SAMPLE_PER_BUFFER = 0x2,
    DMO_OUTPUT_STREAMF_FIXED_SAMPLE_SIZE = 0x4,
    // The value 0x8 means DMO_INPUT_STREAMF_HOLDS_BUFFERS in an input stream's flags, so the two
    // sets must not be mixed.
    DMO_OUTPUT_STREAMF_DISCARDABLE = 0x8,
    DMO_OUTPUT_STREAMF_OPTIONAL = 0x10,
};
#endif
