// libvellaac's file interface: a media source from containers/ in front of
// one of the library's own decoders, the gapless trims of each access unit
// applied to what it decodes.  A seek opens the source again and walks its
// units to the one that holds the sample, decoding only the unit before it
// (for the overlap of the filterbank) and that one.
#include "library/file_reader.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "containers/adts_framer.h"
#include "containers/media_source.h"
#include "containers/mp4_reader.h"
#include "decoder/decoder_state.h"
#include "primitives/convert.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#endif

namespace vellaac {

namespace {

// A caller's input read at random: each read seeks first, since the caller
// may share its position with nobody but us.
class CallbackRandomSource : public RandomAccessSource {
  public:
    CallbackRandomSource(const vellaac_io& io, void* opaque, uint64_t size)
        : io_(io), opaque_(opaque), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read_at(uint64_t offset, uint8_t* dst, size_t size) override {
        if (offset > size_ || size > size_ - offset || offset > static_cast<uint64_t>(INT64_MAX)) {
            return false;
        }
        if (io_.seek(opaque_, static_cast<int64_t>(offset), SEEK_SET) !=
            static_cast<int64_t>(offset)) {
            errno = EIO;
            return false;
        }
        while (size > 0) {
            const int64_t n = io_.read(opaque_, dst, size);
            // A count beyond what was asked for is as false as an error.
            if (n <= 0 || static_cast<uint64_t>(n) > size) {
                errno = EIO;
                return false;
            }
            dst += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

  private:
    vellaac_io io_;
    void* opaque_;
    uint64_t size_;
};

// A caller's input read once, in order.
class CallbackStreamSource : public ByteSource {
  public:
    CallbackStreamSource(const vellaac_io& io, void* opaque) : io_(io), opaque_(opaque) {}
    long read(uint8_t* dst, size_t size) override {
        // A long is at least 32 bits: reads stay below 1 GiB.
        if (size > (size_t{1} << 30)) size = size_t{1} << 30;
        const int64_t n = io_.read(opaque_, dst, size);
        if (n < 0 || static_cast<uint64_t>(n) > size) {
            errno = EIO;
            return -1;
        }
        return static_cast<long>(n);
    }

  private:
    vellaac_io io_;
    void* opaque_;
};

vellaac_format format_of(ContainerKind kind) {
    switch (kind) {
        case ContainerKind::kAdts:
            return VELLAAC_FORMAT_ADTS;
        case ContainerKind::kMp4:
            return VELLAAC_FORMAT_MP4;
        case ContainerKind::kLoas:
            return VELLAAC_FORMAT_LOAS;
        case ContainerKind::kMatroska:
            return VELLAAC_FORMAT_MATROSKA;
        case ContainerKind::kAdif:
            return VELLAAC_FORMAT_ADIF;
        case ContainerKind::kMpegTs:
            return VELLAAC_FORMAT_MPEG_TS;
        case ContainerKind::kFlv:
            return VELLAAC_FORMAT_FLV;
        case ContainerKind::kCaf:
            return VELLAAC_FORMAT_CAF;
    }
    return VELLAAC_FORMAT_UNKNOWN;
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}
bool starts_with(const std::string& text, const char* part) {
    return text.rfind(part, 0) == 0;
}

}  // namespace

int open_error_code(const std::string& message) {
    if (contains(message, "encrypted")) return VELLAAC_ERROR_ENCRYPTED;
    if (starts_with(message, "there is no audio track")) return VELLAAC_ERROR_INVALID_ARGUMENT;
    if (starts_with(message, "this is ") || starts_with(message, "no ADTS frame found") ||
        message == "empty file" || message == "empty input") {
        return VELLAAC_ERROR_UNKNOWN_FORMAT;
    }
    if (message == "out of memory") return VELLAAC_ERROR_OUT_OF_MEMORY;
    if (contains(message, "not AAC") || contains(message, "without AAC") ||
        contains(message, "no AAC") || contains(message, "without an AAC") ||
        contains(message, "not supported") || contains(message, "unsupported") ||
        contains(message, "cannot be decoded")) {
        return VELLAAC_ERROR_UNSUPPORTED;
    }
    return VELLAAC_ERROR_INVALID_DATA;
}

}  // namespace vellaac

using vellaac::AccessUnit;
using vellaac::MediaSource;
using vellaac::MediaSourceOptions;
using vellaac::StreamInfo;

struct vellaac_file {
    enum class Origin { kPath, kMemory, kRandomCallbacks, kStreamCallbacks };
    Origin origin = Origin::kPath;
    std::string path;
    const uint8_t* data = nullptr;
    size_t size = 0;
    vellaac_io io{};
    void* opaque = nullptr;
    uint64_t io_size = 0;

    MediaSourceOptions options;
    std::unique_ptr<MediaSource> source;
    vellaac_decoder* decoder = nullptr;
    // The configuration the decoder was made from (empty: from the rate
    // and the channel count).
    std::vector<uint8_t> config;
    uint32_t channels = 0;
    int64_t length = -1;  // samples per channel that reading gives, -1 unknown

    // Sticky: the open's error, or the one that stopped reading.
    int error = VELLAAC_OK;
    std::string message;

    // Read by units or by samples, decided by the first call.
    enum class Mode { kNone, kSamples, kUnits };
    Mode mode = Mode::kNone;
    bool ended = false;
    // The decoded unit's kept samples (per channel) not read yet, at
    // decoded[pending_at * channels].
    std::vector<float> decoded;
    std::vector<float> scaled;  // for 16-bit reads
    size_t pending_at = 0;
    size_t pending_end = 0;
    uint64_t position = 0;          // of the next sample read
    std::vector<uint8_t> previous;  // the last unit decoded, during a seek
    // Units given to the decoder since the open, and those it refused.
    uint64_t units = 0;
    uint64_t undecoded = 0;

    ~vellaac_file() { vellaac_decoder_destroy(decoder); }
};

namespace {

// Fails file with the source's or the decoder's error.
int fail(vellaac_file* f, int code, std::string message) {
    f->error = code;
    f->message = std::move(message);
    return code;
}

// A media source over the file's input, as it was opened; *code is set
// where the input itself fails.
std::unique_ptr<MediaSource> open_source_of(vellaac_file* f, const MediaSourceOptions& options,
                                            std::string* error, int* code) {
    *code = VELLAAC_OK;
    using Origin = vellaac_file::Origin;
    switch (f->origin) {
        case Origin::kPath: {
#if defined(_WIN32)
            const int wide =
                MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, f->path.c_str(), -1, nullptr, 0);
            if (wide <= 0) {
                *error = std::strerror(ENOENT);
                *code = VELLAAC_ERROR_IO;
                return nullptr;
            }
            std::wstring name(static_cast<size_t>(wide), L'\0');
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, f->path.c_str(), -1, name.data(),
                                wide);
            const int fd = _wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
            const int fd = ::open(f->path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
            if (fd < 0) {
                *error = std::strerror(errno);
                *code = VELLAAC_ERROR_IO;
                return nullptr;
            }
            return vellaac::open_media_source_from_descriptor(fd, true, options, error);
        }
        case Origin::kMemory:
            return vellaac::open_media_source_from_memory(f->data, f->size, options, error);
        case Origin::kRandomCallbacks:
            return vellaac::open_media_source_from_random(
                std::make_unique<vellaac::CallbackRandomSource>(f->io, f->opaque, f->io_size),
                options, error);
        case Origin::kStreamCallbacks:
            return vellaac::open_media_source_from_stream(
                std::make_unique<vellaac::CallbackStreamSource>(f->io, f->opaque), options, error);
    }
    return nullptr;
}

// A media source over the file's input, as it was opened; on failure
// *code is the error's code.
std::unique_ptr<MediaSource> open_source(vellaac_file* f, const MediaSourceOptions& options,
                                         std::string* error, int* code) {
    std::unique_ptr<MediaSource> source = open_source_of(f, options, error, code);
    if (!source && *code == VELLAAC_OK) *code = vellaac::open_error_code(*error);
    return source;
}

// A decoder for the source's stream, made as the media object is told of
// it: from the container's AudioSpecificConfig, else from the rate and the
// channel configuration, else (channels placed by program configurations
// in the frames) from the rate and the channel count.
int make_decoder(vellaac_file* f) {
    const StreamInfo& info = f->source->info();
    f->config = info.audio_specific_config;
    const int configuration = info.channel_configuration;
    if (f->config.empty() && configuration >= 1 && configuration <= 7) {
        // AAC-LC (2), the rate's index, the configuration: ISO/IEC 14496-3
        // 1.6.2.1, five, four and four bits.
        const int index = info.sampling_frequency_index;
        f->config = {static_cast<uint8_t>((2 << 3) | (index >> 1)),
                     static_cast<uint8_t>(((index & 1) << 7) | (configuration << 3))};
    }
    int result = VELLAAC_OK;
    if (!f->config.empty()) {
        result = vellaac_decoder_create_config(f->config.data(), f->config.size(), &f->decoder);
    } else {
        const int channels = info.channels > 0 ? info.channels : 2;
        result = vellaac_decoder_create(static_cast<uint32_t>(info.sample_rate),
                                        static_cast<uint32_t>(channels), &f->decoder);
    }
    if (result != VELLAAC_OK) return result;
    f->channels = vellaac_decoder_channels(f->decoder);
    const size_t values = static_cast<size_t>(VELLAAC_FRAME_SAMPLES) * f->channels;
    f->decoded.assign(values, 0.0f);
    f->scaled.assign(values, 0.0f);
    f->previous.reserve(static_cast<size_t>(vellaac::kInputAreaBytes));
    return VELLAAC_OK;
}

// The samples that reading f gives, for a format whose index does not say
// (ADIF, LOAS, Matroska, MPEG-TS, FLV): the units' kept samples, counted in
// a pass over a source of its own; -1 when that cannot be read.
int64_t count_samples(vellaac_file* f, const MediaSourceOptions& options) {
    std::string error;
    int code = VELLAAC_OK;
    std::unique_ptr<MediaSource> source = open_source(f, options, &error, &code);
    if (!source) return -1;
    int64_t samples = 0;
    AccessUnit unit;
    MediaSource::Result r;
    while ((r = source->next(&unit)) == MediaSource::Result::kUnit) {
        if (vellaac::may_be_frame(unit) && unit.keep > 0) samples += unit.keep;
    }
    return r == MediaSource::Result::kEnd ? samples : -1;
}

// Opens f's source with options and a decoder for it; on failure f keeps
// what it had.
int open_stream(vellaac_file* f, const MediaSourceOptions& options) {
    std::string error;
    int code = VELLAAC_OK;
    std::unique_ptr<MediaSource> source = open_source(f, options, &error, &code);
    if (!source) {
        f->message = error;
        return code;
    }
    vellaac_decoder* old_decoder = f->decoder;
    std::unique_ptr<MediaSource> old_source = std::move(f->source);
    std::vector<uint8_t> old_config = f->config;
    f->source = std::move(source);
    f->decoder = nullptr;
    const int result = make_decoder(f);
    if (result != VELLAAC_OK) {
        vellaac_decoder_destroy(f->decoder);
        f->decoder = old_decoder;
        f->source = std::move(old_source);
        f->config = std::move(old_config);
        f->message = vellaac_strerror(result);
        return result;
    }
    vellaac_decoder_destroy(old_decoder);
    f->length = f->source->info().samples;
    if (f->length < 0 && f->origin != vellaac_file::Origin::kStreamCallbacks) {
        f->length = count_samples(f, options);
    }
    f->options = options;
    f->message.clear();
    return VELLAAC_OK;
}

// Finishes an open: *file is the file, failed or not.
int finish_open(vellaac_file* f, vellaac_file** file) {
    const int result = open_stream(f, f->options);
    if (result != VELLAAC_OK) f->error = result;
    *file = f;
    return result;
}

// Decodes a unit into f->decoded and makes its kept samples pending.  A
// unit that does not decode, or decodes in part, is concealed as the
// decoder's error mode says, keeping its place.
void decode_unit(vellaac_file* f, const AccessUnit& unit) {
    const int n = vellaac_decode_float(f->decoder, unit.data, unit.size, f->decoded.data(),
                                       f->decoded.size());
    ++f->units;
    if (n != VELLAAC_FRAME_SAMPLES) {
        ++f->undecoded;
        if (vellaac_conceal_float(f->decoder, f->decoded.data(), f->decoded.size()) !=
            VELLAAC_FRAME_SAMPLES) {
            std::fill(f->decoded.begin(), f->decoded.end(), 0.0f);
        }
    } else if (vellaac_decoder_last_result(f->decoder) == VELLAAC_CONCEALED) {
        ++f->undecoded;
    }
    const size_t start = unit.trim_start > 0 ? static_cast<size_t>(unit.trim_start) : 0;
    const size_t keep = unit.keep > 0 ? static_cast<size_t>(unit.keep) : 0;
    f->pending_at = start < VELLAAC_FRAME_SAMPLES ? start : VELLAAC_FRAME_SAMPLES;
    f->pending_end = f->pending_at + (keep < VELLAAC_FRAME_SAMPLES - f->pending_at
                                          ? keep
                                          : VELLAAC_FRAME_SAMPLES - f->pending_at);
}

// The next unit that can be a frame: 1, 0 at the end, or an error.  At
// the end of a read (judge_end) a stream of which nothing decoded fails.
int next_frame(vellaac_file* f, AccessUnit* unit, bool judge_end = true) {
    for (;;) {
        switch (f->source->next(unit)) {
            case MediaSource::Result::kUnit:
                if (!vellaac::may_be_frame(*unit)) continue;
                return 1;
            case MediaSource::Result::kEnd:
                f->ended = true;
                // Silence alone would pass for a decode.
                if (!judge_end) return 0;
                if (f->units == 0) {
                    return fail(f, VELLAAC_ERROR_INVALID_DATA,
                                "no audio to decode: the file holds no access unit that can be a "
                                "frame");
                }
                if (f->undecoded == f->units) {
                    return fail(f, VELLAAC_ERROR_INVALID_DATA,
                                f->units == 1 ? std::string("its one frame could not be decoded")
                                              : "none of the " + std::to_string(f->units) +
                                                    " frames could be decoded");
                }
                return 0;
            case MediaSource::Result::kError:
                return fail(f, VELLAAC_ERROR_IO, f->source->error());
        }
    }
}

// Where the samples of a read go.
struct Destination {
    int16_t* s16;
    float* f32;
};

// Copies up to frames pending samples to out at frame offset done; returns
// the count.
size_t take_pending(vellaac_file* f, const Destination& out, size_t done, size_t frames) {
    size_t n = f->pending_end - f->pending_at;
    if (n > frames) n = frames;
    if (n == 0) return 0;
    const size_t channels = f->channels;
    const float* from = f->decoded.data() + f->pending_at * channels;
    const size_t values = n * channels;
    if (out.f32 != nullptr) {
        std::memcpy(out.f32 + done * channels, from, values * sizeof(float));
    } else if (out.s16 != nullptr) {
        // The float samples are the 16-bit conversion's input divided by a
        // power of two: multiplied back, they convert to the same values
        // that vellaac_decode gives.
        for (size_t i = 0; i < values; ++i) f->scaled[i] = from[i] * 32768.0f;
        const float* channel = f->scaled.data();
        ippsJoin_32f16s_D2L(&channel, 1, static_cast<int>(values), out.s16 + done * channels);
    }
    f->pending_at += n;
    f->position += n;
    return n;
}

int read_samples(vellaac_file* f, const Destination& out, size_t frames, size_t* frames_read) {
    if (frames_read != nullptr) *frames_read = 0;
    if (f == nullptr || frames_read == nullptr ||
        (out.s16 == nullptr && out.f32 == nullptr && frames > 0)) {
        return VELLAAC_ERROR_INVALID_ARGUMENT;
    }
    if (f->error != VELLAAC_OK) return f->error;
    if (f->mode == vellaac_file::Mode::kUnits) return VELLAAC_ERROR_INVALID_ARGUMENT;
    f->mode = vellaac_file::Mode::kSamples;
    size_t done = 0;
    while (done < frames) {
        if (f->pending_at < f->pending_end) {
            done += take_pending(f, out, done, frames - done);
            continue;
        }
        if (f->ended) break;
        AccessUnit unit;
        const int r = next_frame(f, &unit);
        if (r < 0) {
            // What came before the error is given first; the error is the
            // next call's.
            if (done > 0) break;
            return r;
        }
        if (r == 0) break;
        decode_unit(f, unit);
    }
    *frames_read = done;
    return VELLAAC_OK;
}

// Moves an input read once forward to sample, decoding what lies between.
int skip_forward(vellaac_file* f, uint64_t sample) {
    while (f->position < sample) {
        if (f->pending_at < f->pending_end) {
            const uint64_t left = sample - f->position;
            const size_t pending = f->pending_end - f->pending_at;
            const size_t n = left < pending ? static_cast<size_t>(left) : pending;
            f->pending_at += n;
            f->position += n;
            continue;
        }
        if (f->ended) break;
        AccessUnit unit;
        const int r = next_frame(f, &unit);
        if (r < 0) return r;
        if (r == 0) break;
        decode_unit(f, unit);
    }
    return VELLAAC_OK;
}

// Opens the input again and stops at sample: the unit before the one that
// holds it decoded for its overlap, that one decoded and its samples before
// sample dropped.
int seek_from_start(vellaac_file* f, uint64_t sample) {
    std::string error;
    int code = VELLAAC_OK;
    std::unique_ptr<MediaSource> source = open_source(f, f->options, &error, &code);
    if (!source) return fail(f, code, error);
    f->source = std::move(source);
    vellaac_decoder_reset(f->decoder);
    f->ended = false;
    f->pending_at = f->pending_end = 0;
    f->previous.clear();
    bool have_previous = false;
    uint64_t at = 0;
    AccessUnit unit;
    for (;;) {
        const int r = next_frame(f, &unit, false);
        if (r < 0) return r;
        if (r == 0) {
            f->position = at;
            return VELLAAC_OK;
        }
        const uint64_t keep = unit.keep > 0 ? static_cast<uint64_t>(unit.keep) : 0;
        if (keep > 0 && sample < at + keep) break;
        at += keep;
        f->previous.assign(unit.data, unit.data + unit.size);
        have_previous = true;
    }
    if (have_previous) {
        const AccessUnit before{f->previous.data(), f->previous.size(), 0, 0, 0};
        decode_unit(f, before);
    }
    decode_unit(f, unit);
    const uint64_t drop = sample - at;
    const size_t pending = f->pending_end - f->pending_at;
    f->pending_at += drop < pending ? static_cast<size_t>(drop) : pending;
    f->position = sample;
    return VELLAAC_OK;
}

}  // namespace

extern "C" {

int vellaac_file_open(const char* path, vellaac_file** file) {
    if (file == nullptr) return VELLAAC_ERROR_INVALID_ARGUMENT;
    *file = nullptr;
    if (path == nullptr) return VELLAAC_ERROR_INVALID_ARGUMENT;
    try {
        auto f = std::make_unique<vellaac_file>();
        f->origin = vellaac_file::Origin::kPath;
        f->path = path;
        return finish_open(f.release(), file);
    } catch (const std::bad_alloc&) {
        return VELLAAC_ERROR_OUT_OF_MEMORY;
    }
}

int vellaac_file_open_memory(const uint8_t* data, size_t size, vellaac_file** file) {
    if (file == nullptr) return VELLAAC_ERROR_INVALID_ARGUMENT;
    *file = nullptr;
    if (data == nullptr && size > 0) return VELLAAC_ERROR_INVALID_ARGUMENT;
    try {
        auto f = std::make_unique<vellaac_file>();
        f->origin = vellaac_file::Origin::kMemory;
        static const uint8_t kNothing = 0;
        f->data = data != nullptr ? data : &kNothing;
        f->size = size;
        return finish_open(f.release(), file);
    } catch (const std::bad_alloc&) {
        return VELLAAC_ERROR_OUT_OF_MEMORY;
    }
}

int vellaac_file_open_callbacks(const vellaac_io* io, void* opaque, vellaac_file** file) {
    if (file == nullptr) return VELLAAC_ERROR_INVALID_ARGUMENT;
    *file = nullptr;
    if (io == nullptr || io->read == nullptr) return VELLAAC_ERROR_INVALID_ARGUMENT;
    try {
        auto f = std::make_unique<vellaac_file>();
        f->io = *io;
        f->opaque = opaque;
        const int64_t size = io->size != nullptr && io->seek != nullptr ? io->size(opaque) : -1;
        if (size >= 0) {
            f->origin = vellaac_file::Origin::kRandomCallbacks;
            f->io_size = static_cast<uint64_t>(size);
        } else {
            f->origin = vellaac_file::Origin::kStreamCallbacks;
        }
        return finish_open(f.release(), file);
    } catch (const std::bad_alloc&) {
        return VELLAAC_ERROR_OUT_OF_MEMORY;
    }
}

void vellaac_file_close(vellaac_file* file) {
    delete file;
}

const char* vellaac_file_error_message(const vellaac_file* file) {
    return file != nullptr ? file->message.c_str() : "";
}

int vellaac_file_select_track(vellaac_file* file, uint32_t track) {
    if (file == nullptr) return VELLAAC_ERROR_INVALID_ARGUMENT;
    if (file->error != VELLAAC_OK) return file->error;
    if (file->mode != vellaac_file::Mode::kNone || file->position > 0) {
        file->message = "a track is chosen before the first read";
        return VELLAAC_ERROR_INVALID_ARGUMENT;
    }
    if (track == 0 || track > 1u << 30) {
        file->message =
            vellaac::no_such_track_message(static_cast<int>(track > 1u << 30 ? 1u << 30 : track),
                                           file->source->info().tracks.size());
        return VELLAAC_ERROR_INVALID_ARGUMENT;
    }
    MediaSourceOptions options = file->options;
    options.track = static_cast<int>(track);
    try {
        return open_stream(file, options);
    } catch (const std::bad_alloc&) {
        return VELLAAC_ERROR_OUT_OF_MEMORY;
    }
}

int vellaac_file_get_info(const vellaac_file* file, vellaac_file_info* info) {
    if (file == nullptr || info == nullptr ||
        info->size < offsetof(vellaac_file_info, track_count) + sizeof(uint32_t)) {
        return VELLAAC_ERROR_INVALID_ARGUMENT;
    }
    if (file->error != VELLAAC_OK && !file->source) return file->error;
    const StreamInfo& s = file->source->info();
    vellaac_file_info out{};
    out.size = info->size < sizeof out ? info->size : static_cast<uint32_t>(sizeof out);
    out.format = vellaac::format_of(s.container);
    out.object_type = static_cast<uint32_t>(s.object_type);
    out.sample_rate = vellaac_decoder_sample_rate(file->decoder);
    out.channels = file->channels;
    out.channel_mask = vellaac_decoder_channel_mask(file->decoder);
    if (file->length >= 0) {
        out.length = static_cast<uint64_t>(file->length);
    } else {
        out.flags |= VELLAAC_FILE_LENGTH_UNKNOWN;
    }
    out.encoder_delay = s.priming > 0 ? static_cast<uint32_t>(s.priming) : 0;
    out.padding = s.padding > 0 ? static_cast<uint32_t>(s.padding) : 0;
    out.track = s.track > 0 ? static_cast<uint32_t>(s.track) : 0;
    out.track_count = static_cast<uint32_t>(s.tracks.size());
    std::memcpy(info, &out, out.size);
    return VELLAAC_OK;
}

const char* vellaac_format_name(int format) {
    switch (format) {
        case VELLAAC_FORMAT_ADTS:
            return "ADTS";
        case VELLAAC_FORMAT_ADIF:
            return "ADIF";
        case VELLAAC_FORMAT_LOAS:
            return "LOAS";
        case VELLAAC_FORMAT_MP4:
            return "MP4";
        case VELLAAC_FORMAT_MATROSKA:
            return "Matroska";
        case VELLAAC_FORMAT_MPEG_TS:
            return "MPEG-TS";
        case VELLAAC_FORMAT_FLV:
            return "FLV";
        case VELLAAC_FORMAT_CAF:
            return "CAF";
        default:
            return "unknown";
    }
}

int vellaac_file_read(vellaac_file* file, int16_t* pcm, size_t frames, size_t* frames_read) {
    return read_samples(file, Destination{pcm, nullptr}, frames, frames_read);
}

int vellaac_file_read_float(vellaac_file* file, float* pcm, size_t frames, size_t* frames_read) {
    return read_samples(file, Destination{nullptr, pcm}, frames, frames_read);
}

int vellaac_file_seek(vellaac_file* file, uint64_t sample) {
    if (file == nullptr) return VELLAAC_ERROR_INVALID_ARGUMENT;
    if (file->error != VELLAAC_OK) return file->error;
    if (file->mode == vellaac_file::Mode::kUnits) return VELLAAC_ERROR_INVALID_ARGUMENT;
    file->mode = vellaac_file::Mode::kSamples;
    if (sample == file->position) return VELLAAC_OK;
    try {
        if (file->origin == vellaac_file::Origin::kStreamCallbacks) {
            if (sample < file->position) {
                file->message = "a stream read once, in order, seeks only forward";
                return VELLAAC_ERROR_UNSUPPORTED;
            }
            return skip_forward(file, sample);
        }
        return seek_from_start(file, sample);
    } catch (const std::bad_alloc&) {
        return fail(file, VELLAAC_ERROR_OUT_OF_MEMORY, "out of memory");
    }
}

uint64_t vellaac_file_tell(const vellaac_file* file) {
    return file != nullptr ? file->position : 0;
}

int vellaac_file_config(const vellaac_file* file, const uint8_t** config, size_t* size) {
    if (file == nullptr || config == nullptr || size == nullptr) {
        return VELLAAC_ERROR_INVALID_ARGUMENT;
    }
    if (file->error != VELLAAC_OK && !file->source) return file->error;
    *config = file->config.data();
    *size = file->config.size();
    return VELLAAC_OK;
}

int vellaac_file_next_unit(vellaac_file* file, vellaac_file_unit* unit) {
    if (file == nullptr || unit == nullptr) return VELLAAC_ERROR_INVALID_ARGUMENT;
    if (file->error != VELLAAC_OK) return file->error;
    if (file->mode == vellaac_file::Mode::kSamples) return VELLAAC_ERROR_INVALID_ARGUMENT;
    file->mode = vellaac_file::Mode::kUnits;
    if (file->ended) return 0;
    AccessUnit next;
    switch (file->source->next(&next)) {
        case MediaSource::Result::kUnit:
            *unit =
                vellaac_file_unit{next.data, next.size, next.index,
                                  static_cast<uint32_t>(next.trim_start > 0 ? next.trim_start : 0),
                                  static_cast<uint32_t>(next.keep > 0 ? next.keep : 0)};
            return 1;
        case MediaSource::Result::kEnd:
            file->ended = true;
            return 0;
        case MediaSource::Result::kError:
            return fail(file, VELLAAC_ERROR_IO, file->source->error());
    }
    return 0;
}

}  // extern "C"
