// Media Foundation: the attribute store, media types, samples and buffers,
// the transform interface and its records, and the MFT registration calls.
//
// On Windows this is the system's headers (mfplat and mfuuid provide the
// functions and identifiers).  Elsewhere it declares a stand-in with the
// same layout and values: the interfaces as abstract classes in the
// platform's method order, the records laid out naturally, and the
// functions a host and the media object use exported from the platform
// library (mf_attributes.cpp, mf_sample.cpp, mf_runtime.cpp).
#pragma once

#include "platform/types.h"

#if defined(_WIN32)

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>

#else  // !_WIN32

using UINT8 = uint8_t;
using UINT32 = uint32_t;
using UINT64 = uint64_t;
using LONGLONG = int64_t;
using ULONG_PTR = uintptr_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using VARTYPE = uint16_t;

// Media Foundation's HRESULTs.
inline constexpr HRESULT MF_E_BUFFERTOOSMALL = static_cast<HRESULT>(0xC00D36B1u);
// The constants are unsigned literals cast to the signed HRESULT. The top bit makes them negative,
// which is what FAILED tests: 0xC00D36B2 is a failure of facility 0x00D with code 0x36B2.
inline constexpr HRESULT MF_E_INVALIDREQUEST = static_cast<HRESULT>(0xC00D36B2u);
inline constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = static_cast<HRESULT>(0xC00D36B3u);
inline constexpr HRESULT MF_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0xC00D36B4u);
inline constexpr HRESULT MF_E_NOTACCEPTING = static_cast<HRESULT>(0xC00D36B5u);
inline constexpr HRESULT MF_E_UNSUPPORTED_REPRESENTATION = static_cast<HRESULT>(0xC00D36B7u);
// Ends an enumeration of available types: the caller raises the index until this comes back, so it
// is an expected answer rather than a fault.
inline constexpr HRESULT MF_E_NO_MORE_TYPES = static_cast<HRESULT>(0xC00D36B9u);
// The attribute store's answer when a key exists but holds another type, as opposed to
// MF_E_ATTRIBUTENOTFOUND for a missing key.
inline constexpr HRESULT MF_E_INVALIDTYPE = static_cast<HRESULT>(0xC00D36BDu);
inline constexpr HRESULT MF_E_INVALIDINDEX = static_cast<HRESULT>(0xC00D36BFu);
// Returned by a sample whose time was never set. Callers have to treat this as a normal state,
// because a sample starts without a time or a duration.
inline constexpr HRESULT MF_E_NO_SAMPLE_TIMESTAMP = static_cast<HRESULT>(0xC00D36C8u);
inline constexpr HRESULT MF_E_NO_SAMPLE_DURATION = static_cast<HRESULT>(0xC00D36C9u);
inline constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = static_cast<HRESULT>(0xC00D36E6u);
inline constexpr HRESULT MF_E_TRANSFORM_TYPE_NOT_SET = static_cast<HRESULT>(0xC00D6D60u);
// Part of the normal flow of a transform: output has run dry and ProcessInput should be called
// again. It fails the FAILED test like the others, so a processing loop must check for it before
// treating the result as an error.
inline constexpr HRESULT MF_E_TRANSFORM_NEED_MORE_INPUT = static_cast<HRESULT>(0xC00D6D72u);

// Identifiers: interfaces, attribute keys, media types, the category.
VELLAAC_EXTERN_GUID(IID_IMFAttributes);                  // {2CD2D921-C447-44A7-A13C-4ADABFC247E3}
// The identifiers here are only declared, and the values beside them are comments that the
// compiler does not check against the definitions. A change has to be made in both places.
VELLAAC_EXTERN_GUID(IID_IMFMediaType);                   // {44AE0FA8-EA31-4109-8D2E-4CAE4997C555}
VELLAAC_EXTERN_GUID(IID_IMFMediaBuffer);                 // {045FA593-8799-42B8-BC8D-8968C6453507}
VELLAAC_EXTERN_GUID(IID_IMFSample);                      // {C40A00F2-B93A-4D80-AE8C-5A1C634F58E4}
VELLAAC_EXTERN_GUID(IID_IMFTransform);                   // {BF94C121-5B05-4E6F-8000-BA598961414D}
// The major type and the subtype together name a format, and they are the same pair that
// MFT_REGISTER_TYPE_INFO carries for registration.
VELLAAC_EXTERN_GUID(MF_MT_MAJOR_TYPE);                   // {48EBA18E-F8C9-4687-BF11-0A74C9F96A8F}
VELLAAC_EXTERN_GUID(MF_MT_SUBTYPE);                      // {F7E34C9A-42E8-4714-B74B-CB29D72C35E5}
VELLAAC_EXTERN_GUID(MF_MT_USER_DATA);                    // {B6BC765F-4C3B-40A4-BD51-2535B66FE09D}
VELLAAC_EXTERN_GUID(MF_MT_AUDIO_NUM_CHANNELS);           // {37E48BF5-645E-4C5B-89DE-ADA9E29B696A}
VELLAAC_EXTERN_GUID(MF_MT_AUDIO_SAMPLES_PER_SECOND);     // {5FAEEAE7-0290-4C31-9E8A-C534F68D9DBA}
// For PCM this follows from the other keys: 2 channels of 16 bits give a block alignment of 4
// bytes, and at 48000 samples a second that makes 192000 bytes a second.
VELLAAC_EXTERN_GUID(MF_MT_AUDIO_AVG_BYTES_PER_SECOND);   // {1AAB75C8-CFEF-451C-AB95-AC034B8E1731}
VELLAAC_EXTERN_GUID(MF_MT_AUDIO_BLOCK_ALIGNMENT);        // {322DE230-9EEB-43BD-AB7A-FF412251541D}
VELLAAC_EXTERN_GUID(MF_MT_AUDIO_BITS_PER_SAMPLE);        // {F2DEB57F-40FA-4764-AA33-ED4F2D1FF669}
// Can be smaller than the bits per sample when samples sit in a wider container, such as 24 valid
// bits in 32.
VELLAAC_EXTERN_GUID(MF_MT_AUDIO_VALID_BITS_PER_SAMPLE);  // {D9BF8D6A-9530-4B7C-9DDF-FF6FD58BBD06}
VELLAAC_EXTERN_GUID(MF_MT_AUDIO_CHANNEL_MASK);           // {55FB5765-644A-4CAF-8479-938983BB1588}
VELLAAC_EXTERN_GUID(MF_MT_AAC_PAYLOAD_TYPE);             // {BFBABE79-7434-4D1C-94F0-72A3B9E17188}
// {7632F0E6-9538-4D61-ACDA-EA29C8C14456}
VELLAAC_EXTERN_GUID(MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION);
VELLAAC_EXTERN_GUID(MF_MT_ALL_SAMPLES_INDEPENDENT);  // {C9173739-5E56-461C-B713-46FB995CB95F}
VELLAAC_EXTERN_GUID(MFSampleExtension_CleanPoint);   // {9CDF01D8-A0F0-43BA-B077-EAA06CBD728A}
VELLAAC_EXTERN_GUID(MFMediaType_Audio);              // {73647561-0000-0010-8000-00AA00389B71}
// The audio subtypes share everything but the first field, which holds the wave format tag: 1 for
// PCM, 3 for float, 0x1610 for AAC and 0x1600 for ADTS.
VELLAAC_EXTERN_GUID(MFAudioFormat_PCM);              // {00000001-0000-0010-8000-00AA00389B71}
VELLAAC_EXTERN_GUID(MFAudioFormat_Float);            // {00000003-0000-0010-8000-00AA00389B71}
VELLAAC_EXTERN_GUID(MFAudioFormat_AAC);              // {00001610-0000-0010-8000-00AA00389B71}
// AAC with an ADTS header on each frame, kept apart from MFAudioFormat_AAC, so a transform that
// takes both must list both.
VELLAAC_EXTERN_GUID(MFAudioFormat_ADTS);             // {00001600-0000-0010-8000-00AA00389B71}
VELLAAC_EXTERN_GUID(MFT_CATEGORY_AUDIO_DECODER);     // {9EA73FB4-EF7A-4559-8D5D-719D8F0426C7}

// PROPVARIANT, with the members the attribute store uses.
inline constexpr VARTYPE VT_EMPTY = 0;
// These values are stored in PROPVARIANT's vt and reused as the attribute types below, so they
// have to stay those of the platform.
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_UI8 = 21;
inline constexpr VARTYPE VT_LPWSTR = 31;
inline constexpr VARTYPE VT_CLSID = 72;
// A flag rather than a type: it is combined with an element type, here VT_UI1, to say that the
// value is a counted array.
inline constexpr VARTYPE VT_VECTOR = 0x1000;
inline constexpr VARTYPE VT_UI1 = 17;

// A counted byte array, the form a blob takes inside a PROPVARIANT. The count is in bytes, since
// each element is one UINT8.
struct CAUB {
    ULONG cElems;
    UINT8* pElems;
};

// A tagged value: vt says which union member is in use, and reading another one gives meaningless
// data. The four 16-bit fields fill the first 8 bytes, so the union starts at offset 8. With
// 8-byte pointers and a 4-byte count, caub takes 16 bytes with its padding and the whole structure
// 24.
struct PROPVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        ULONG ulVal;
        // A plain integer here, whereas the Windows headers declare uhVal as a ULARGE_INTEGER with
        // a QuadPart member, so code built on both sides cannot spell the access the same way.
        UINT64 uhVal;
        double dblVal;
        // A GUID is larger than the union's number members and is held by pointer, so a value of
        // type VT_CLSID owns a separate allocation, as strings and blobs do.
        CLSID* puuid;
        LPWSTR pwszVal;
        IUnknown* punkVal;
        CAUB caub;
    };
};
using REFPROPVARIANT = const PROPVARIANT&;

// Frees what the value owns (CoTaskMemAlloc'd strings, blobs and GUIDs, a
// reference) and empties it.
VELLAAC_PLATFORM_API HRESULT PropVariantClear(PROPVARIANT* value);
// Zeroing every byte also makes vt VT_EMPTY, which is 0. It frees nothing, so it is meant for a
// fresh variable; on a value that owns memory or a reference it would lose them, and
// PropVariantClear is the call to use.
inline void PropVariantInit(PROPVARIANT* value) {
    std::memset(value, 0, sizeof(*value));
}

// Each attribute type has the value of the matching VARTYPE, so an item's type and a PROPVARIANT's
// vt can be compared or assigned without a table.
enum MF_ATTRIBUTE_TYPE {
    MF_ATTRIBUTE_UINT32 = VT_UI4,
    MF_ATTRIBUTE_UINT64 = VT_UI8,
    MF_ATTRIBUTE_DOUBLE = VT_R8,
    MF_ATTRIBUTE_GUID = VT_CLSID,
    MF_ATTRIBUTE_STRING = VT_LPWSTR,
    // Works out to 0x1000 | 0x11, which is 0x1011, the vt of a PROPVARIANT whose caub member is in
    // use.
    MF_ATTRIBUTE_BLOB = VT_VECTOR | VT_UI1,
    MF_ATTRIBUTE_IUNKNOWN = VT_UNKNOWN,
};

// Selects whose items decide a Compare. If ours holds A, and theirs holds the same A plus B,
// matching our items succeeds, matching their items fails because of B, matching all items fails
// too, and the intersection succeeds on A alone.
enum MF_ATTRIBUTES_MATCH_TYPE {
    MF_ATTRIBUTES_MATCH_OUR_ITEMS = 0,
    MF_ATTRIBUTES_MATCH_THEIR_ITEMS = 1,
    MF_ATTRIBUTES_MATCH_ALL_ITEMS = 2,
    MF_ATTRIBUTES_MATCH_INTERSECTION = 3,
    MF_ATTRIBUTES_MATCH_SMALLER = 4,
};

// The order of the methods is the layout of the virtual table, so callers built against the
// platform's interface depend on it: a method added, removed or moved shifts every later one. The
// interfaces derived from this one place their methods after these, and would shift as well.
struct IMFAttributes : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetItem(REFGUID key, PROPVARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareItem(REFGUID key, REFPROPVARIANT value,
                                                  BOOL* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* theirs,
                                              MF_ATTRIBUTES_MATCH_TYPE match_type,
                                              BOOL* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) = 0;
    // By the platform's contract the size is counted in characters and must leave room for the
    // terminating zero, while the length reported leaves that zero out. A string of 5 characters
    // needs a size of at least 6.
    virtual HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR value, UINT32 size,
                                                UINT32* length) = 0;
    // The platform's contract gives the caller a copy to free with CoTaskMemFree, which avoids
    // asking for the length first.
    virtual HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* value,
                                                         UINT32* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8* buffer, UINT32 buffer_size,
                                              UINT32* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID key, UINT8** buffer,
                                                       UINT32* size) = 0;
    // The stored object is asked for the interface named by riid, so a key that is present can
    // still fail with E_NOINTERFACE.
    virtual HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID riid, LPVOID* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetItem(REFGUID key, REFPROPVARIANT value) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteAllItems() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockStore() = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockStore() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 index, GUID* key,
                                                     PROPVARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* destination) = 0;
};

// Single bits that IsEqual combines in its flags result, so each aspect can be tested on its own:
// 0x1 | 0x2 = 0x3 means the major types and the format types agree but the format data and the
// user data do not.
inline constexpr DWORD MF_MEDIATYPE_EQUAL_MAJOR_TYPES = 0x1;
inline constexpr DWORD MF_MEDIATYPE_EQUAL_FORMAT_TYPES = 0x2;
inline constexpr DWORD MF_MEDIATYPE_EQUAL_FORMAT_DATA = 0x4;
inline constexpr DWORD MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA = 0x8;

struct IMFMediaType : IMFAttributes {
    virtual HRESULT STDMETHODCALLTYPE GetMajorType(GUID* major_type) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsCompressedFormat(BOOL* compressed) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsEqual(IMFMediaType* type, DWORD* flags) = 0;
    // The result is paired with FreeRepresentation, which needs the same GUID to know how the
    // block was made.
    virtual HRESULT STDMETHODCALLTYPE GetRepresentation(GUID representation, LPVOID* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE FreeRepresentation(GUID representation,
                                                         LPVOID representation_data) = 0;
};

// A block of bytes with a fixed maximum and a current length saying how much of it is in use.
// Whoever writes through the pointer from Lock has to call SetCurrentLength afterwards, since
// writing does not move the length.
struct IMFMediaBuffer : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Lock(BYTE** buffer, DWORD* max_length,
                                           DWORD* current_length) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* length) = 0;
};

// Extends the attributes, so per-sample facts such as MFSampleExtension_CleanPoint are ordinary
// items, while the flags, times and buffers have methods of their own and are not reached through
// attribute keys.
struct IMFSample : IMFAttributes {
    virtual HRESULT STDMETHODCALLTYPE GetSampleFlags(DWORD* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSampleFlags(DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSampleTime(LONGLONG* time) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSampleTime(LONGLONG time) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSampleDuration(LONGLONG* duration) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSampleDuration(LONGLONG duration) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBufferCount(DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) = 0;
    // The returned buffer may be one already in the sample, so writing to it can change the
    // sample's data.
    virtual HRESULT STDMETHODCALLTYPE ConvertToContiguousBuffer(IMFMediaBuffer** buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddBuffer(IMFMediaBuffer* buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveBufferByIndex(DWORD index) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveAllBuffers() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTotalLength(DWORD* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyToBuffer(IMFMediaBuffer* buffer) = 0;
};

// Only passed through: no transform here uses events or collections.
struct IMFMediaEvent;
struct IMFCollection;

// Latency is in units of 100 nanoseconds, as are sample times and durations: 1024 samples at 48000
// a second last about 213333 units. The 64-bit member comes first, so the structure needs no
// padding and takes 24 bytes.
struct MFT_INPUT_STREAM_INFO {
    LONGLONG hnsMaxLatency;
    DWORD dwFlags;
    DWORD cbSize;
    DWORD cbMaxLookahead;
    DWORD cbAlignment;
};

struct MFT_OUTPUT_STREAM_INFO {
    DWORD dwFlags;
    // The size a caller should allow for an output buffer when it supplies the samples itself.
    DWORD cbSize;
    DWORD cbAlignment;
};

// One entry for each output stream in a ProcessOutput call. With 8-byte pointers each DWORD is
// followed by 4 bytes of padding, which makes 32 bytes in all; packing the structure would break
// callers that index an array of them.
struct MFT_OUTPUT_DATA_BUFFER {
    DWORD dwStreamID;
    // Supplied by the caller unless the stream's flags say that the transform provides samples, in
    // which case it is null on entry and the caller releases what comes back.
    IMFSample* pSample;
    DWORD dwStatus;
    IMFCollection* pEvents;
};

// The major type comes before the subtype, the order in which the registration code copies them
// into its pairs and in which they are stored.
struct MFT_REGISTER_TYPE_INFO {
    GUID guidMajorType;
    GUID guidSubtype;
};

// Bits for dwFlags in MFT_INPUT_STREAM_INFO, to be combined freely.
enum _MFT_INPUT_STREAM_INFO_FLAGS {
    MFT_INPUT_STREAM_WHOLE_SAMPLES = 0x1,
    MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER = 0x2,
    MFT_INPUT_STREAM_FIXED_SAMPLE_SIZE = 0x4,
    MFT_INPUT_STREAM_HOLDS_BUFFERS = 0x8,
};

enum _MFT_OUTPUT_STREAM_INFO_FLAGS {
    MFT_OUTPUT_STREAM_WHOLE_SAMPLES = 0x1,
    MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER = 0x2,
    MFT_OUTPUT_STREAM_FIXED_SAMPLE_SIZE = 0x4,
    MFT_OUTPUT_STREAM_DISCARDABLE = 0x8,
    MFT_OUTPUT_STREAM_OPTIONAL = 0x10,
    // The two flags on who allocates the output are set apart from the rest. With this one the
    // transform always brings the sample; with the next one it can, but also accepts one from the
    // caller.
    MFT_OUTPUT_STREAM_PROVIDES_SAMPLES = 0x100,
    MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES = 0x200,
};

enum _MFT_SET_TYPE_FLAGS {
    // Asks whether a type would be accepted without making it current, so a transform must leave
    // its state alone when this bit is set.
    MFT_SET_TYPE_TEST_ONLY = 0x1,
};

enum _MFT_INPUT_STATUS_FLAGS {
    MFT_INPUT_STATUS_ACCEPT_DATA = 0x1,
};

enum _MFT_OUTPUT_STATUS_FLAGS {
    MFT_OUTPUT_STATUS_SAMPLE_READY = 0x1,
};

enum _MFT_PROCESS_OUTPUT_FLAGS {
    MFT_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER = 0x1,
};

// Reported through dwStatus of an output entry: there is more output for that stream, and
// ProcessOutput should be called again before new input.
enum _MFT_OUTPUT_DATA_BUFFER_FLAGS {
    MFT_OUTPUT_DATA_BUFFER_INCOMPLETE = 0x01000000,
};

// Plain codes, not bits, despite the hexadecimal: MFT_MESSAGE_DROP_SAMPLES is 3 but has nothing to
// do with 1 and 2 together. They must be compared for equality.
enum MFT_MESSAGE_TYPE {
    MFT_MESSAGE_COMMAND_FLUSH = 0,
    // Asks for everything still held back. The caller then repeats ProcessOutput until it answers
    // MF_E_TRANSFORM_NEED_MORE_INPUT. A flush, by contrast, throws the held data away.
    MFT_MESSAGE_COMMAND_DRAIN = 0x1,
    MFT_MESSAGE_SET_D3D_MANAGER = 0x2,
    MFT_MESSAGE_DROP_SAMPLES = 0x3,
    MFT_MESSAGE_COMMAND_TICK = 0x4,
    MFT_MESSAGE_NOTIFY_BEGIN_STREAMING = 0x10000000,
    MFT_MESSAGE_NOTIFY_END_STREAMING = 0x10000001,
    MFT_MESSAGE_NOTIFY_END_OF_STREAM = 0x10000002,
    MFT_MESSAGE_NOTIFY_START_OF_STREAM = 0x10000003,
    MFT_MESSAGE_COMMAND_MARKER = 0x20000000,
};

// The usual course is to set the types, then alternate ProcessInput and ProcessOutput, and to
// drain at the end. As with the other interfaces, the declaration order is the table that callers
// depend on.
struct IMFTransform : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetStreamLimits(DWORD* input_minimum, DWORD* input_maximum,
                                                      DWORD* output_minimum,
                                                      DWORD* output_maximum) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* inputs, DWORD* outputs) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamIDs(DWORD input_size, DWORD* input_ids,
                                                   DWORD output_size, DWORD* output_ids) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD stream,
                                                         MFT_INPUT_STREAM_INFO* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD stream,
                                                          MFT_OUTPUT_STREAM_INFO* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributes(IMFAttributes** attributes) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputStreamAttributes(DWORD stream,
                                                               IMFAttributes** attributes) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputStreamAttributes(DWORD stream,
                                                                IMFAttributes** attributes) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteInputStream(DWORD stream) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddInputStreams(DWORD count, DWORD* ids) = 0;
    // Index counts from 0 through the types on offer until MF_E_NO_MORE_TYPES. What is offered can
    // depend on the type set on the other side.
    virtual HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD stream, DWORD index,
                                                            IMFMediaType** type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD stream, DWORD index,
                                                             IMFMediaType** type) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInputType(DWORD stream, IMFMediaType* type,
                                                   DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputType(DWORD stream, IMFMediaType* type,
                                                    DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD stream, IMFMediaType** type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD stream, IMFMediaType** type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD stream, DWORD* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputBounds(LONGLONG lower, LONGLONG upper) = 0;
    virtual HRESULT STDMETHODCALLTYPE ProcessEvent(DWORD stream, IMFMediaEvent* event) = 0;
    virtual HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message,
                                                     ULONG_PTR parameter) = 0;
    // A transform that still has output waiting may refuse with MF_E_NOTACCEPTING. The sample is
    // not consumed then, so the caller fetches output and offers the same sample again.
    virtual HRESULT STDMETHODCALLTYPE ProcessInput(DWORD stream, IMFSample* sample,
                                                   DWORD flags) = 0;
    // Here count is the number of entries in buffers, not a number of bytes or samples.
    virtual HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD count,
                                                    MFT_OUTPUT_DATA_BUFFER* buffers,
                                                    DWORD* status) = 0;
};

// Startup and shutdown: the stand-in keeps no state, so both only succeed.
inline constexpr ULONG MF_VERSION = 0x00020070;
inline constexpr DWORD MFSTARTUP_FULL = 0;
VELLAAC_PLATFORM_API HRESULT MFStartup(ULONG version, DWORD flags);
VELLAAC_PLATFORM_API HRESULT MFShutdown();

// Objects: an empty attribute store or media type, a sample without
// buffers, a buffer of max_length bytes (current length 0).
VELLAAC_PLATFORM_API HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32 initial_size);
VELLAAC_PLATFORM_API HRESULT MFCreateMediaType(IMFMediaType** type);
// Like the other creating functions, it passes the object's first reference to the caller, who
// ends it with Release.
VELLAAC_PLATFORM_API HRESULT MFCreateSample(IMFSample** sample);
// The maximum is fixed for the buffer's life, and the bytes start uninitialised. A caller that
// fills them must also set the current length, or the buffer still counts as empty when a sample
// is joined.
VELLAAC_PLATFORM_API HRESULT MFCreateMemoryBuffer(DWORD max_length, IMFMediaBuffer** buffer);

// Registration of transforms, kept in the registry as Windows keeps it:
//
//   HKEY_CLASSES_ROOT\MediaFoundation\Transforms\clsid
//       (default)    the name
//       InputTypes   REG_BINARY: (major type, subtype) GUID pairs
//       OutputTypes  REG_BINARY: likewise
//       MFTFlags     REG_DWORD
//   HKEY_CLASSES_ROOT\MediaFoundation\Transforms\Categories\category\clsid
//
// with GUIDs in lower case without braces.  MFTEnum lists the transforms of
// a category that take the input type and give the output type (either may
// be null: anything), in an array of CoTaskMemAlloc for the caller to free.
VELLAAC_PLATFORM_API HRESULT MFTRegister(CLSID clsid, GUID category, LPWSTR name, UINT32 flags,
                                         UINT32 input_count, MFT_REGISTER_TYPE_INFO* input_types,
                                         UINT32 output_count, MFT_REGISTER_TYPE_INFO* output_types,
                                         IMFAttributes* attributes);
// Removes the transform from all categories, not just one, and succeeds if it was not registered.
VELLAAC_PLATFORM_API HRESULT MFTUnregister(CLSID clsid);
// Finding no transform is also a success, with a null array and a count of 0. The flags and the
// attributes are not used to narrow the list here.
VELLAAC_PLATFORM_API HRESULT MFTEnum(GUID category, UINT32 flags,
                                     MFT_REGISTER_TYPE_INFO* input_type,
                                     MFT_REGISTER_TYPE_INFO* output_type, IMFAttributes* attributes,
                                     CLSID** clsids, UINT32* count);

#endif  // _WIN32
