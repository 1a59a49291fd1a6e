// The AAC decoder media object: what hosts need of it, its identifiers and
// the reset interface.
//
// The object has one input stream of AAC (MEDIATYPE_Audio; the subtypes
// MEDIASUBTYPE_RAW_AAC1, whose access units come bare or behind an ADTS
// header, MEDIASUBTYPE_MPEG_ADTS_AAC and MEDIASUBTYPE_MPEG_HEAAC, below) and
// one output stream of interleaved PCM: every channel (a
// WAVEFORMATEXTENSIBLE type with the channel mask for more than two), or
// for more than two the stereo downmix, as 16-bit samples
// (MEDIASUBTYPE_PCM); after those, every channel as 32-bit floats of full
// scale 1.0 (kMediaSubtypeIeeeFloat; a stereo downmix of floats is taken
// when a host sets one).  It answers IMediaObject, IMediaObjectInPlace,
// IAacDecoderReset, IAacDecoderStatus(2), IAacDecoderErrorHandling,
// IAacDecoderLayout and, when created through create_media_object
// (object_factory.h, inside the module), IMarshal (free-threaded
// marshaler).
#pragma once

#include <cstdint>

#include "platform/media_object.h"
#include "platform/types.h"

// {5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}
inline constexpr CLSID CLSID_VellAacDecEmb = {
    0x5c2e81d4, 0x7a39, 0x4f0b, {0xb6, 0xe2, 0x93, 0xd0, 0x7c, 0x1a, 0x4e, 0x58}};

// {3f8a61c2-0d47-4e95-a8b3-71c4e02d9f6a}
inline constexpr IID IID_IAacDecoderReset = {
    0x3f8a61c2, 0x0d47, 0x4e95, {0xa8, 0xb3, 0x71, 0xc4, 0xe0, 0x2d, 0x9f, 0x6a}};

// {b71d4e09-5c62-4a8f-9e13-d2a6f03c87b4}
inline constexpr IID IID_IAacDecoderStatus = {
    0xb71d4e09, 0x5c62, 0x4a8f, {0x9e, 0x13, 0xd2, 0xa6, 0xf0, 0x3c, 0x87, 0xb4}};

// {000000FF-0000-0010-8000-00AA00389B71}: AAC access units, bare or as ADTS
// frames, with an optional AudioSpecificConfig after the WAVEFORMATEX.
inline constexpr GUID kMediaSubtypeRawAac1 = {
    0x000000FF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// {00001600-0000-0010-8000-00AA00389B71} (MEDIASUBTYPE_MPEG_ADTS_AAC): one
// ADTS frame per buffer.
inline constexpr GUID kMediaSubtypeMpegAdtsAac = {
    0x00001600, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// {00001610-0000-0010-8000-00AA00389B71} (MEDIASUBTYPE_MPEG_HEAAC): the
// format block is an HEAACWAVEINFO (a WAVEFORMATEX and 12 bytes: the payload
// type, the profile and level, the structure type, two reserved fields)
// followed by the AudioSpecificConfig; the payload type says what a buffer
// holds: 0 one bare access unit, 1 one ADTS frame, 3 one LOAS element
// (AudioSyncStream).  Type 2 (ADIF) is not taken.
inline constexpr GUID kMediaSubtypeMpegHeAac = {
    0x00001610, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// {00000003-0000-0010-8000-00AA00389B71} (MEDIASUBTYPE_IEEE_FLOAT): the
// output subtype of 32-bit float samples (WAVE_FORMAT_IEEE_FLOAT), the
// decoder's own before they are rounded to 16 bits.
inline constexpr GUID kMediaSubtypeIeeeFloat = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// {6e0a93f4-1b27-4c58-8d6a-c3f5b8e2d041}
inline constexpr IID IID_IAacDecoderLayout = {
    0x6e0a93f4, 0x1b27, 0x4c58, {0x8d, 0x6a, 0xc3, 0xf5, 0xb8, 0xe2, 0xd0, 0x41}};

// Returns the stream state and the decoder to their state at creation; the
// media types stay set and a held input buffer stays held.
struct IAacDecoderReset : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
};

// {6d2f0b7a-93c4-4e1d-8a65-1fb3c9e240d7}
inline constexpr IID IID_IAacDecoderStatus2 = {
    0x6d2f0b7a, 0x93c4, 0x4e1d, {0x8a, 0x65, 0x1f, 0xb3, 0xc9, 0xe2, 0x40, 0xd7}};

// {a4c81e3d-2b7f-4d90-b5e6-0c9d7f31a862}
inline constexpr IID IID_IAacDecoderErrorHandling = {
    0xa4c81e3d, 0x2b7f, 0x4d90, {0xb5, 0xe6, 0x0c, 0x9d, 0x7f, 0x31, 0xa8, 0x62}};

// How the access units given to the object so far fared: each one that has
// reached an output buffer counts once (a retry after a refused output buffer
// does not count again), as decoded or as not decoded (its output is the
// previous unit's samples).  Reset sets both to 0.
struct IAacDecoderStatus : IUnknown {
    // E_POINTER when either pointer is null.
    virtual HRESULT STDMETHODCALLTYPE GetFrameCounts(uint32_t* decoded, uint32_t* not_decoded) = 0;
};

// IAacDecoderStatus and how many of the units not decoded were concealed
// (IAacDecoderErrorHandling); Reset sets the count to 0.
struct IAacDecoderStatus2 : IAacDecoderStatus {
    // E_POINTER when the pointer is null.
    virtual HRESULT STDMETHODCALLTYPE GetConcealedFrames(uint32_t* concealed) = 0;
};

// What the object gives for an access unit it does not decode: one whose
// syntax, CRC (an ADTS frame's) or values show it damaged, one that holds
// elements it does not decode, or one the host marks damaged or lost.
inline constexpr uint32_t kAacErrorModeRepeatPrevious = 0;  // the previous unit's samples (default)
// A frame made from the last decoded one: its spectrum, each band's energy
// kept and its signs drawn afresh, faded out over a run of such frames
// (silent after 400 ms) and back in after it.
inline constexpr uint32_t kAacErrorModeConceal = 1;
inline constexpr uint32_t kAacErrorModeZeros = 2;  // silence

// The object's handling of damaged and lost access units.  The mode stays
// across Reset, Flush and new media types.
struct IAacDecoderErrorHandling : IUnknown {
    // E_INVALIDARG for another value than the modes above.
    virtual HRESULT STDMETHODCALLTYPE SetErrorMode(uint32_t mode) = 0;
    // E_POINTER when the pointer is null.
    virtual HRESULT STDMETHODCALLTYPE GetErrorMode(uint32_t* mode) = 0;
    // The next buffer ProcessInput takes holds an access unit that its
    // container reports damaged (a CRC of its own) or lost (a gap in its
    // time stamps; the buffer may then be empty): it is not decoded, and its
    // output is what the mode gives.
    virtual HRESULT STDMETHODCALLTYPE MarkNextInputDamaged() = 0;
};

// Where the channels go: each layout as a channel count and the
// WAVE_FORMAT_EXTENSIBLE channel mask of their speakers (the channels with a
// speaker first, in the order of the mask's bits, then those without one).
// The output layout is that of the output buffers: the output type's, where
// for an input type that gives no AudioSpecificConfig the first decoded unit
// of the type's channel count gives the speakers (those of the configuration
// of that many channels until then).  A unit of another layout is mixed into
// it; under a type that gives only a channel count, one of other channels
// (one of that count is given as it is).  The frame layout is that of the
// last access unit decoded, 0 and 0 before any.  E_POINTER when a pointer
// is null.
struct IAacDecoderLayout : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetOutputLayout(uint32_t* channels,
                                                      uint32_t* channel_mask) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrameLayout(uint32_t* channels,
                                                     uint32_t* channel_mask) = 0;
};
