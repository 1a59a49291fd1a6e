/* libvellaac: an AAC-LC decoder (ISO/IEC 14496-3 low-complexity profile,
 * every channel layout) with a plain C interface.
 *
 * A decoder is created for one stream, from its AudioSpecificConfig (as MP4
 * files carry it), from the header of its first ADTS frame, from a LOAS
 * element that carries its configuration, or from its sampling rate and
 * channel count.  Each call of vellaac_decode takes one access unit, bare or
 * as a whole ADTS frame (or one LOAS element), and writes its samples,
 * interleaved, into a buffer the caller provides.  Functions return
 * VELLAAC_OK (0), a count, or a negative vellaac_error code, which
 * vellaac_strerror names; no input makes them crash or read or write outside
 * the buffers they are given.
 *
 * Decoders share no state: different decoders may be used from different
 * threads at the same time; one decoder must be used by one thread at a time.
 * Only creation allocates memory.
 *
 * Decoding an ADTS file held in memory (error handling shortened):
 *
 *   vellaac_decoder* dec = NULL;
 *   int16_t pcm[VELLAAC_MAX_FRAME_SAMPLES];
 *   size_t pos = 0, skip, len;
 *   while (vellaac_adts_next(buf + pos, size - pos, &skip, &len) == VELLAAC_OK) {
 *       const uint8_t* frame = buf + pos + skip;
 *       pos += skip + len;
 *       if (!dec && vellaac_decoder_create_adts(frame, len, &dec) != VELLAAC_OK) break;
 *       int n = vellaac_decode(dec, frame, len, pcm, VELLAAC_MAX_FRAME_SAMPLES);
 *       if (n > 0) fwrite(pcm, sizeof(int16_t) * vellaac_decoder_channels(dec), n, out);
 *   }
 *   vellaac_decoder_destroy(dec);
 */
#ifndef VELLAAC_VELLAAC_H
#define VELLAAC_VELLAAC_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(VELLAAC_SHARED_BUILD)
#define VELLAAC_API __declspec(dllexport)
#else
#define VELLAAC_API
#endif
#elif defined(__GNUC__)
#define VELLAAC_API __attribute__((visibility("default")))
#else
#define VELLAAC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 0.2: decoders of up to eight channels (more for a program config's
 * layout), vellaac_decoder_channel_mask, vellaac_decoder_set_downmix, and
 * VELLAAC_MAX_FRAME_SAMPLES four times what it was. */
#define VELLAAC_VERSION_MAJOR 0
#define VELLAAC_VERSION_MINOR 2
#define VELLAAC_VERSION_PATCH 0

/* Samples per channel of one raw data block. */
#define VELLAAC_FRAME_SAMPLES 1024
/* The most samples (all channels together) one vellaac_decode call writes
 * for a stream of up to eight channels: an ADTS frame of four raw data
 * blocks, eight channels.  Since 0.2; before it was 4 * 2 * 1024 (two
 * channels), which still serves mono and stereo streams: the capacity passed
 * is always checked.  A decoder of more channels (a program config's layout)
 * needs 4 * VELLAAC_FRAME_SAMPLES * vellaac_decoder_channels(). */
#define VELLAAC_MAX_FRAME_SAMPLES (4 * 8 * VELLAAC_FRAME_SAMPLES)

typedef enum vellaac_error {
    VELLAAC_OK = 0,
    /* A null pointer where data is required, or a value out of range. */
    VELLAAC_ERROR_INVALID_ARGUMENT = -1,
    /* Creation could not obtain the decoder's memory. */
    VELLAAC_ERROR_OUT_OF_MEMORY = -2,
    /* A valid stream this decoder does not play: another object type than
     * AAC-LC, more channels than a frame may hold (48), a frame length of
     * 960, a sampling rate without AAC-LC band tables. */
    VELLAAC_ERROR_UNSUPPORTED = -3,
    /* The AudioSpecificConfig or ADTS header given to a create function is
     * malformed or too short. */
    VELLAAC_ERROR_INVALID_CONFIG = -4,
    /* The output buffer cannot hold the samples of the access unit; nothing
     * was decoded. */
    VELLAAC_ERROR_BUFFER_TOO_SMALL = -5,
    /* The access unit is empty, truncated or malformed, holds no channel,
     * or holds elements this decoder does not decode (coupling channels). */
    VELLAAC_ERROR_INVALID_DATA = -6,
    /* The ADTS frame or the decoded access unit has another sampling rate or
     * channel count than the decoder was created for; or the configuration
     * in force for a LOAS element is one the decoder does not decode (another
     * rate, channel count or object type): a stream that changed, which a
     * decoder created from that element's configuration may decode. */
    VELLAAC_ERROR_STREAM_CHANGED = -7,
    /* vellaac_adts_next, vellaac_loas_next: the buffer ends before the next
     * whole frame or element. */
    VELLAAC_ERROR_NEED_MORE_DATA = -8,
    /* vellaac_file: the file cannot be opened or read. */
    VELLAAC_ERROR_IO = -9,
    /* vellaac_file: empty, or of no format read here (not AAC). */
    VELLAAC_ERROR_UNKNOWN_FORMAT = -10,
    /* vellaac_file: the audio is encrypted; it cannot be decoded without its
     * key. */
    VELLAAC_ERROR_ENCRYPTED = -11,
    /* Not an error: the last vellaac_decode call returned samples, but those
     * of at least one raw data block stand in for one that was damaged (its
     * CRC failed, it does not parse, or its values cannot be a frame's), as
     * the decoder's error mode makes them (vellaac_decoder_last_result). */
    VELLAAC_CONCEALED = 1
} vellaac_error;

/* What a decoder gives for a raw data block that it cannot decode, or that
 * the caller reports lost (vellaac_decoder_set_error_mode). */
typedef enum vellaac_error_mode {
    /* The default: a frame made from the last good one, its spectrum with
     * each band's energy kept and its signs drawn afresh, fading out over a
     * run of such frames (silent after 400 ms) and back in after it. */
    VELLAAC_ERROR_MODE_CONCEAL = 0,
    /* The samples of the last frame decoded, again. */
    VELLAAC_ERROR_MODE_REPEAT_PREVIOUS = 1,
    /* Silence. */
    VELLAAC_ERROR_MODE_ZEROS = 2
} vellaac_error_mode;

/* What vellaac_decoder_set_downmix mixes the channels into. */
typedef enum vellaac_downmix {
    VELLAAC_DOWNMIX_NONE = 0, /* every channel of the stream */
    VELLAAC_DOWNMIX_MONO = 1,
    VELLAAC_DOWNMIX_STEREO = 2
} vellaac_downmix;

typedef struct vellaac_decoder vellaac_decoder;

/* Creates a decoder for a stream of the given sampling rate (one of the
 * AAC-LC rates, 8000 to 96000 Hz) and channel count (1 to 8, placed as the
 * channel configuration of that many channels places them: 3 C L R, 4 C L R
 * Cs, 5 C L R Ls Rs, 6 5.1, 7 6.1: 5.1 and a rear centre, 8 7.1).  Its input may
 * be bare access units or ADTS frames, told apart by the ADTS syncword.  On
 * success *decoder is the new decoder; on failure it is NULL. */
VELLAAC_API int vellaac_decoder_create(uint32_t sample_rate, uint32_t channels,
                                       vellaac_decoder** decoder);

/* Creates a decoder from an AudioSpecificConfig of size bytes (ISO/IEC
 * 14496-3 1.6.2.1): a channel configuration of 1 to 7, or 0 and the program
 * config element that places the channels.  Its input is bare access units
 * only.  An HE-AAC configuration with explicit signalling decodes as its
 * AAC-LC core, at the core's rate. */
VELLAAC_API int vellaac_decoder_create_config(const uint8_t* config, size_t size,
                                              vellaac_decoder** decoder);

/* Creates a decoder from the first 7 bytes of an ADTS frame (size at least
 * 7).  Its input may be ADTS frames or bare access units.  A header with
 * channel configuration 0 leaves the channels to the frame's program config
 * element: then header must point to the whole first frame (size bytes),
 * whose first raw data block gives the channels and their layout. */
VELLAAC_API int vellaac_decoder_create_adts(const uint8_t* header, size_t size,
                                            vellaac_decoder** decoder);

/* Creates a decoder from a LOAS element (ISO/IEC 14496-3 1.7.2: one
 * AudioSyncStream element, the sync word 0x2B7, the 13-bit length and the
 * AudioMuxElement, size bytes in all) that carries a StreamMuxConfig: one
 * program and one layer of AAC-LC (HE-AAC as its core) with payload lengths,
 * of channel configuration 1 to 7.  Its input is such elements, one per call
 * of vellaac_decode, each decoded with all its payloads; those that repeat
 * the configuration or say useSameStreamMux alike.  An element that does not
 * parse is refused (VELLAAC_ERROR_INVALID_DATA) and leaves the
 * configuration in force as it was.  VELLAAC_ERROR_INVALID_CONFIG for an
 * element without a StreamMuxConfig or one that does not parse;
 * VELLAAC_ERROR_UNSUPPORTED for another object type, rate or layout
 * (channel configuration 0: a program config inside the StreamMuxConfig). */
VELLAAC_API int vellaac_decoder_create_loas(const uint8_t* element, size_t size,
                                            vellaac_decoder** decoder);

/* Destroys a decoder; NULL is ignored. */
VELLAAC_API void vellaac_decoder_destroy(vellaac_decoder* decoder);

/* Returns the decoder to its state at creation, as before a stream's first
 * access unit (after a seek, for instance): the overlap with the previous
 * access unit is dropped and the gapless trimming starts over (a LOAS
 * stream's configuration in force stays: its elements need not repeat it).
 * Allocates nothing.  Returns VELLAAC_OK, or VELLAAC_ERROR_INVALID_ARGUMENT for NULL. */
VELLAAC_API int vellaac_decoder_reset(vellaac_decoder* decoder);

/* The decoder's output sampling rate in Hz and the channels of its output:
 * the stream's (1 to 8, more for a program config's layout), or the
 * downmix's; 0 for NULL. */
VELLAAC_API uint32_t vellaac_decoder_sample_rate(const vellaac_decoder* decoder);
VELLAAC_API uint32_t vellaac_decoder_channels(const vellaac_decoder* decoder);

/* The speakers of the output channels, as the WAVE_FORMAT_EXTENSIBLE channel
 * mask names them (0x1 front left, 0x2 front right, 0x4 front centre, 0x8
 * LFE, 0x10 0x20 back left and right, 0x40 0x80 front left and right of
 * centre, 0x100 back centre, 0x200 0x400 side left and right): the output
 * holds the channels with a speaker first, in the order of the mask's bits,
 * then those without one (channels a program config gives no speaker).  The
 * layout of the last access unit decoded, before any the one the stream's
 * configuration gives; 0x4 for a mono and 0x3 for a stereo downmix; 0 for
 * NULL. */
VELLAAC_API uint32_t vellaac_decoder_channel_mask(const vellaac_decoder* decoder);

/* Mixes the output into stereo or mono (vellaac_downmix) from the next
 * access unit on, or gives every channel again (VELLAAC_DOWNMIX_NONE, as
 * after creation).  Stereo mixes a 3/2 layout whose program config gives
 * matrix-mixdown coefficients as ISO/IEC 14496-3 4.5.1.2.2 does, any other
 * as ITU-R BS.775 (front pair whole, centre and surrounds at -3 dB, the LFE
 * left out), scaled so that a full-scale signal cannot clip; mono is the
 * mean of the stereo downmix, and a mono stream fills both channels of a
 * stereo one.  Access units of another channel count than the stream's are
 * still refused (VELLAAC_ERROR_STREAM_CHANGED).  Returns VELLAAC_OK, or
 * VELLAAC_ERROR_INVALID_ARGUMENT for NULL or another value. */
VELLAAC_API int vellaac_decoder_set_downmix(vellaac_decoder* decoder, int downmix);

/* Gapless playback, for callers that know the stream's encoder delay and
 * length (an MP4 edit list, an iTunSMPB tag): the first `delay` samples per
 * channel of the decoded output are dropped, and of the rest only the first
 * `length` are returned (0: no limit).  Takes effect from the next access
 * unit decoded after creation or reset; without a call nothing is trimmed.
 * Returns VELLAAC_OK, or VELLAAC_ERROR_INVALID_ARGUMENT for NULL. */
VELLAAC_API int vellaac_decoder_set_gapless(vellaac_decoder* decoder, uint32_t delay,
                                            uint64_t length);

/* How the decoder fills in for a raw data block that it cannot decode:
 * VELLAAC_ERROR_MODE_CONCEAL (the default), _REPEAT_PREVIOUS or _ZEROS.
 * Returns VELLAAC_OK, or VELLAAC_ERROR_INVALID_ARGUMENT for NULL or another
 * mode. */
VELLAAC_API int vellaac_decoder_set_error_mode(vellaac_decoder* decoder, int mode);

/* The result of the last vellaac_decode, vellaac_decode_float or
 * vellaac_conceal call: VELLAAC_OK when every block it returned was decoded,
 * VELLAAC_CONCEALED when it returned samples of which some stand in for
 * damaged or lost blocks, otherwise the error it returned.
 * VELLAAC_ERROR_INVALID_ARGUMENT for NULL. */
VELLAAC_API int vellaac_decoder_last_result(const vellaac_decoder* decoder);

/* Decodes one access unit of size bytes: a bare raw_data_block, or (unless
 * the decoder was created from an AudioSpecificConfig) a whole ADTS frame;
 * for a decoder created from a LOAS element, one whole LOAS element.  An
 * ADTS frame of several raw data blocks, or a LOAS element of several
 * payloads, is decoded whole.  The samples,
 * channels interleaved in the order vellaac_decoder_channel_mask gives, go
 * to pcm, which holds `capacity` values in all; it must have room for every
 * sample the unit decodes to (1024 per output channel and raw data block or
 * payload; VELLAAC_MAX_FRAME_SAMPLES suffices for up to eight channels and
 * four blocks; a LOAS element holds up to 64 payloads) before
 * gapless trimming, else nothing is decoded and
 * VELLAAC_ERROR_BUFFER_TOO_SMALL returned.  Returns the samples per channel written (0 when gapless
 * trimming drops them all) or a negative vellaac_error; after an error the
 * contents of pcm are unspecified and the next access unit decodes as
 * usual.  vellaac_decode_float writes samples scaled to -1.0..1.0 (not
 * clipped). */
VELLAAC_API int vellaac_decode(vellaac_decoder* decoder, const uint8_t* data, size_t size,
                               int16_t* pcm, size_t capacity);
VELLAAC_API int vellaac_decode_float(vellaac_decoder* decoder, const uint8_t* data, size_t size,
                                     float* pcm, size_t capacity);

/* A damaged raw data block among good ones (one whose CRC fails, that does
 * not parse, or whose values cannot be a frame's) is not refused: its 1024
 * samples per channel are made as the error mode says, so that the output
 * keeps its length, and vellaac_decoder_last_result tells
 * VELLAAC_CONCEALED.  The CRCs of an ADTS stream are checked once one of
 * them matches; a stream whose first frames' CRCs all fail (a writer that
 * left them zero) has its CRCs ignored.  A LOAS element's payloads are
 * blocks alike: a damaged one keeps its place among the element's others.
 * Refused as before, decoding nothing: a unit too large for the decoder, an
 * ADTS frame that is cut short or whose header names another rate, channel
 * count or profile, a LOAS element that does not parse or whose
 * configuration does not match the decoder's, and a bare unit or LOAS
 * payload that decodes to another channel count. */

/* For an access unit the caller knows is lost (the container's time stamps
 * or sample numbers skip it): writes the samples of one raw data block made
 * as the error mode says, 1024 per output channel, and returns that count (after
 * gapless trimming), VELLAAC_ERROR_BUFFER_TOO_SMALL or
 * VELLAAC_ERROR_INVALID_ARGUMENT.  Before the first decoded block they are
 * silence. */
VELLAAC_API int vellaac_conceal(vellaac_decoder* decoder, int16_t* pcm, size_t capacity);
VELLAAC_API int vellaac_conceal_float(vellaac_decoder* decoder, float* pcm, size_t capacity);

/* Finds the next ADTS frame in data[0..size), by the rules the vellaac
 * program frames a file with.  On VELLAAC_OK the frame starts *skip bytes in
 * and is *frame_size bytes long (header included); bytes before it that are
 * not a frame are skipped.  A header counts as a frame's when its fields are
 * valid and the frame leads to the end of the buffer or to a header of the
 * same fixed header; or, when nothing inside the frame looks more like a
 * frame, when it starts the buffer (pass the bytes from the end of the frame
 * before, so that a frame followed by damaged bytes is kept) or a header of
 * its fixed header starts within 8191 bytes after its end.
 * VELLAAC_ERROR_NEED_MORE_DATA means that the buffer ends inside a frame or
 * holds none: the search can go on once more bytes follow the first *skip
 * bytes, which hold no frame.  Returns VELLAAC_ERROR_INVALID_ARGUMENT for
 * null pointers. */
VELLAAC_API int vellaac_adts_next(const uint8_t* data, size_t size, size_t* skip,
                                  size_t* frame_size);

/* Finds the next LOAS element (ISO/IEC 14496-3 1.7.2 AudioSyncStream: the
 * sync word 0x2B7, a 13-bit length and that many bytes of AudioMuxElement)
 * in data[0..size), for vellaac_decode of a decoder made by
 * vellaac_decoder_create_loas.  On VELLAAC_OK the element starts *skip bytes
 * in and is *element_size bytes long (its 3-byte header included); bytes
 * before it that are no element are skipped.  A sync word counts as an
 * element's when its element ends the buffer or another sync word follows
 * it.  VELLAAC_ERROR_NEED_MORE_DATA means that the buffer ends inside an
 * element (or where the next sync word may begin) or holds none: the search
 * can go on once more bytes follow the first *skip bytes, which hold no
 * element.  Returns VELLAAC_ERROR_INVALID_ARGUMENT for null pointers. */
VELLAAC_API int vellaac_loas_next(const uint8_t* data, size_t size, size_t* skip,
                                  size_t* element_size);

/* A short English description of a vellaac_error code; never NULL. */
VELLAAC_API const char* vellaac_strerror(int error);

/* The library's version as "MAJOR.MINOR.PATCH". */
VELLAAC_API const char* vellaac_version(void);

#ifdef __cplusplus
}
#endif

/* Files in, PCM out: the file interface over the decoder. */
#include "vellaac_file.h"

#endif /* VELLAAC_VELLAAC_H */
