/* libvellaac's file interface: files in, PCM out.
 *
 * A vellaac_file reads one AAC stream from a file, a buffer or the caller's
 * read and seek functions, in any container the vellaac program reads (ADTS,
 * ADIF, LOAS/LATM, MP4/M4A/3GP/QuickTime, Matroska/WebM, MPEG-TS, FLV, CAF;
 * told apart by content, not by name; ID3v2 tags in front passed over),
 * decodes it and gives its samples, interleaved, with the gapless rules of
 * the program applied: an MP4 edit list or iTunes gapless tag drops the
 * encoder delay and the padding, so that the samples read are the
 * presentation, exactly.
 *
 *   vellaac_file* f;
 *   vellaac_file_info info = VELLAAC_FILE_INFO_INIT;
 *   int16_t pcm[8192];
 *   size_t frames = 0, n;
 *   int r = vellaac_file_open(path, &f);
 *   if (r == VELLAAC_OK) r = vellaac_file_get_info(f, &info);
 *   if (r == VELLAAC_OK) frames = sizeof pcm / sizeof *pcm / info.channels;
 *   while (frames && (r = vellaac_file_read(f, pcm, frames, &n)) == VELLAAC_OK && n > 0)
 *       fwrite(pcm, sizeof *pcm * info.channels, n, out);
 *   if (r != VELLAAC_OK) fprintf(stderr, "%s: %s\n", path, vellaac_file_error_message(f));
 *   vellaac_file_close(f);
 *
 * Functions return VELLAAC_OK, a count, or a negative vellaac_error code (the
 * same vocabulary as the decoder's; vellaac_strerror names each).  One file
 * must be used by one thread at a time; different files share nothing.
 * Opening and seeking allocate what the file needs; reading allocates
 * nothing.
 */
#ifndef VELLAAC_VELLAAC_FILE_H
#define VELLAAC_VELLAAC_FILE_H

#include "vellaac.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vellaac_file vellaac_file;

/* The containers (vellaac_file_info's format). */
typedef enum vellaac_format {
    VELLAAC_FORMAT_UNKNOWN = 0,
    VELLAAC_FORMAT_ADTS = 1,
    VELLAAC_FORMAT_ADIF = 2,
    VELLAAC_FORMAT_LOAS = 3,
    VELLAAC_FORMAT_MP4 = 4,
    VELLAAC_FORMAT_MATROSKA = 5,
    VELLAAC_FORMAT_MPEG_TS = 6,
    VELLAAC_FORMAT_FLV = 7,
    VELLAAC_FORMAT_CAF = 8
} vellaac_format;

/* The caller's input for vellaac_file_open_callbacks.
 * read: up to size bytes into buffer; returns the count read, 0 only at the
 *   end of the input, or -1 on an error.  Required.
 * seek: moves to offset from whence (SEEK_SET 0, SEEK_CUR 1, SEEK_END 2);
 *   returns the new position or -1.  May be NULL.
 * size: the input's size in bytes, or -1 when it is not known.  May be NULL.
 * With both seek and size the input is read at random, as a file is.  An
 * input without them (a pipe, a live stream) is read once, in order: ADTS,
 * LOAS, ADIF, FLV and MPEG-TS read as they arrive, while MP4, Matroska and
 * CAF (whose index may follow their data) are first copied into a temporary
 * file; such a file seeks only forward. */
typedef struct vellaac_io {
    int64_t (*read)(void* opaque, uint8_t* buffer, size_t size);
    int64_t (*seek)(void* opaque, int64_t offset, int whence);
    int64_t (*size)(void* opaque);
} vellaac_io;

/* vellaac_file_info's flags. */
#define VELLAAC_FILE_LENGTH_UNKNOWN 0x1u /* length is 0: a stream read once, in order */

typedef struct vellaac_file_info {
    uint32_t size;          /* the caller sets sizeof(vellaac_file_info) */
    int32_t format;         /* a vellaac_format */
    uint32_t object_type;   /* as signalled: 2 AAC-LC, 5 SBR (HE-AAC), 29 PS (HE-AAC v2) */
    uint32_t sample_rate;   /* of the samples read, Hz */
    uint32_t channels;      /* of the samples read */
    uint32_t channel_mask;  /* their speakers, as vellaac_decoder_channel_mask gives them */
    uint64_t length;        /* samples per channel that reading gives, the gapless rules applied */
    uint32_t flags;         /* VELLAAC_FILE_LENGTH_UNKNOWN */
    uint32_t encoder_delay; /* samples per channel dropped at the start (priming) */
    uint32_t padding;       /* samples per channel dropped at the end */
    uint32_t track;         /* the audio track read, from 1; 0 in a format of one stream */
    uint32_t track_count;   /* audio tracks in the file (any codec); 0 in a format of one stream */
} vellaac_file_info;

/* A vellaac_file_info with its size set and nothing else:
 * vellaac_file_info info = VELLAAC_FILE_INFO_INIT; */
#define VELLAAC_FILE_INFO_INIT \
    { sizeof(vellaac_file_info), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }

/* Opens the file at path (UTF-8; "-" is not standard input here) and reads
 * what it holds: its container, its first AAC track (vellaac_file_select_track
 * chooses another), the configuration that the decoder needs.  On success
 * *file is the new file.  On another failure *file is still a file, which
 * holds only the error: vellaac_file_error_message gives its text (the
 * vellaac program's message, which names no file), every other call returns
 * the open's error code, and it must be closed with vellaac_file_close as a
 * file that opened.  *file is NULL only when file is NULL, path is NULL or
 * memory ran out.  Errors: VELLAAC_ERROR_IO (the file cannot be opened or
 * read), VELLAAC_ERROR_UNKNOWN_FORMAT (empty, or no container or ADTS stream
 * read here: not AAC, or AAC of no format read here),
 * VELLAAC_ERROR_ENCRYPTED, VELLAAC_ERROR_UNSUPPORTED (a file of AAC that
 * cannot be decoded here, or no AAC track), VELLAAC_ERROR_INVALID_CONFIG,
 * VELLAAC_ERROR_INVALID_DATA (the container is damaged beyond reading). */
VELLAAC_API int vellaac_file_open(const char* path, vellaac_file** file);

/* The same over size bytes at data, which are not copied: they must stay as
 * they are until the file is closed. */
VELLAAC_API int vellaac_file_open_memory(const uint8_t* data, size_t size, vellaac_file** file);

/* The same over the caller's functions (see vellaac_io), which are called
 * with opaque; io is copied, opaque must stay valid until the file is
 * closed. */
VELLAAC_API int vellaac_file_open_callbacks(const vellaac_io* io, void* opaque,
                                            vellaac_file** file);

/* Closes a file and frees what it holds; NULL is ignored. */
VELLAAC_API void vellaac_file_close(vellaac_file* file);

/* The text of the file's last error, as the vellaac program words it (naming
 * no file): why it did not open, why reading stopped; "" when there was
 * none; never NULL ("" for NULL). */
VELLAAC_API const char* vellaac_file_error_message(const vellaac_file* file);

/* Reads the audio track numbered track instead (from 1, counting the file's
 * audio tracks of any codec in its order, as `vellaac info` lists them; MP4,
 * Matroska, MPEG-TS).  Only before the first read, seek or unit.  Errors:
 * VELLAAC_ERROR_INVALID_ARGUMENT (no such track, or too late; the file goes
 * on reading the track it had), VELLAAC_ERROR_UNSUPPORTED (the track is not
 * AAC of a form read here; the same).  vellaac_file_error_message says
 * which. */
VELLAAC_API int vellaac_file_select_track(vellaac_file* file, uint32_t track);

/* Fills info (at most info->size bytes of it, which the caller sets): what
 * the file holds and what reading it gives.  Returns VELLAAC_OK, or
 * VELLAAC_ERROR_INVALID_ARGUMENT for NULL or a size below that of the
 * fields up to track_count. */
VELLAAC_API int vellaac_file_get_info(const vellaac_file* file, vellaac_file_info* info);

/* A short name of a vellaac_format ("ADTS", "ADIF", "LOAS", "MP4",
 * "Matroska", "MPEG-TS", "FLV", "CAF"); "unknown" for another value. */
VELLAAC_API const char* vellaac_format_name(int format);

/* Reads up to frames samples per channel into pcm (frames * channels values,
 * interleaved in the order of the channel mask).  *frames_read is the count
 * read: fewer than frames only at the end, 0 (with VELLAAC_OK) once the end
 * is reached.  An access unit that does not decode is concealed in its
 * place (as the decoder's default error mode makes it: from the last good
 * one, fading out), so that the length holds; units that cannot be a frame at all (too
 * short, no channel element) give nothing, as in `vellaac decode`.  Errors:
 * VELLAAC_ERROR_IO when the input cannot be read on (what came before it
 * was all given; vellaac_file_error_message says why), and
 * VELLAAC_ERROR_INVALID_DATA at the end of a stream of which no unit
 * decoded whole (what stood in for it is no decode).
 * vellaac_file_read_float gives samples scaled to -1.0..1.0. */
VELLAAC_API int vellaac_file_read(vellaac_file* file, int16_t* pcm, size_t frames,
                                  size_t* frames_read);
VELLAAC_API int vellaac_file_read_float(vellaac_file* file, float* pcm, size_t frames,
                                        size_t* frames_read);

/* Moves to sample (per channel, from 0, on the timeline reading gives):
 * the next read gives that sample first, exactly as a read from the start
 * would (the access unit before it is decoded again and its overlap
 * dropped; only the pseudo-random noise of perceptual noise substitution
 * differs).  Past the end it positions at the end.  The input is read again
 * from its start up to there, without decoding.  Errors:
 * VELLAAC_ERROR_UNSUPPORTED (a backward seek in an input read once, in
 * order), VELLAAC_ERROR_IO. */
VELLAAC_API int vellaac_file_seek(vellaac_file* file, uint64_t sample);

/* The sample that the next read gives first. */
VELLAAC_API uint64_t vellaac_file_tell(const vellaac_file* file);

/* For callers that decode themselves (the vellaac program hands the units to
 * the media object): the stream's AudioSpecificConfig (the container's, or
 * one made from the ADTS or LOAS header's rate and channel configuration),
 * valid until the file is closed; empty (size 0) where program configs in
 * the frames or an ADIF header place the channels. */
VELLAAC_API int vellaac_file_config(const vellaac_file* file, const uint8_t** config, size_t* size);

/* One access unit as vellaac_file_next_unit gives it. */
typedef struct vellaac_file_unit {
    const uint8_t* data; /* the raw access unit (no ADTS header), valid until the next call */
    size_t size;
    uint64_t index;      /* in the stream, from 0 */
    uint32_t trim_start; /* decoded samples per channel to drop at the start of this unit */
    uint32_t keep;       /* decoded samples per channel to keep after those */
} vellaac_file_unit;

/* The next access unit to decode, with the gapless rules as trims (units
 * before the presentation are left out, but for the one before its first,
 * given with keep 0 for the decoder's overlap): returns 1 with *unit, 0 at
 * the end, or VELLAAC_ERROR_IO as vellaac_file_read.  Every unit is given,
 * also those that cannot be a frame.  A file is read either by units or by
 * samples: once one is called, the other and vellaac_file_seek return
 * VELLAAC_ERROR_INVALID_ARGUMENT. */
VELLAAC_API int vellaac_file_next_unit(vellaac_file* file, vellaac_file_unit* unit);

#ifdef __cplusplus
}
#endif

#endif /* VELLAAC_VELLAAC_FILE_H */
