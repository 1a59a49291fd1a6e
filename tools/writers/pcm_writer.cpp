#include "tools/writers/pcm_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/writers/temporary_files.h"

#if defined(_WIN32) && !defined(O_CLOEXEC)
// Windows' C runtime calls close-on-exec "not inherited".
#define O_CLOEXEC O_NOINHERIT
#endif

namespace vellaac {

namespace {

void put_u16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t* p, uint32_t v) {
    put_u16(p, v & 0xFFFF);
    put_u16(p + 2, v >> 16);
}

// The RIFF size field counts everything after itself: the header's bytes
// after it and the data, which must therefore stay below 4 GiB less those.
constexpr uint64_t kMaxRiffBytes = 0xFFFFFFFFull;

// The fmt chunk: a PCMWAVEFORMAT (16 bytes) for 16-bit PCM; for floats a
// WAVEFORMATEX (18: cbSize 0); for more bits, more channels or other
// speakers WAVE_FORMAT_EXTENSIBLE's: the WAVEFORMATEX, then cbSize 22:
// wValidBitsPerSample, dwChannelMask and the SubFormat GUID.
constexpr uint32_t kPcmFmtBytes = 16;
constexpr uint32_t kFloatFmtBytes = 18;
constexpr uint32_t kExtensibleFmtBytes = 40;
constexpr uint32_t kFactChunkBytes = 12;
// The SubFormat GUIDs KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT,
// {0000000X-0000-0010-8000-00AA00389B71} with the format tag as Data1: what
// follows Data1, in memory order.
constexpr uint8_t kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                        0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatIeeeFloat = 3;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// A float sample of full scale ±1.0 as a signed integer of kBits bits
// (24 or 32): clipped, then rounded to nearest, ties to even (what adding and
// taking away 1.5 * 2^52 does to a double of magnitude below 2^51 in the
// default rounding mode, with no call); NaN gives 0.  In double, which holds
// every 32-bit value exactly.
template <int kBits>
uint32_t to_integer(float sample) {
    constexpr double kFull = static_cast<double>(1ull << (kBits - 1));
    constexpr double kRound = 6755399441055744.0;
    const double v = static_cast<double>(sample) * kFull;
    if (!(v == v)) return 0;
    const double rounded = (std::clamp(v, -kFull, kFull - 1) + kRound) - kRound;
    return static_cast<uint32_t>(static_cast<int32_t>(rounded));
}

// The RIFF and data sizes of a WAV stream whose length is not known when its
// header is written.
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;

#if defined(O_BINARY)
constexpr int kBinaryMode = O_BINARY;
#else
constexpr int kBinaryMode = 0;
#endif

#if defined(O_NOCTTY) && defined(O_NONBLOCK)
// Should the file have been swapped for a terminal or a pipe since it was
// looked at, opening it neither takes the terminal nor waits for a reader.
constexpr int kProbeFlags = O_NOCTTY | O_NONBLOCK;
#else
constexpr int kProbeFlags = 0;
#endif

// Whether this process may open the existing file at path for writing, as
// open() decides it (mode bits, ACLs, a read-only mount); errno says why not.
// Opening without truncation leaves the file as it was.  *st becomes what
// was opened.
bool may_write(const std::string& path, struct stat* st) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | kBinaryMode | kProbeFlags);
    if (fd < 0) return false;
    struct stat opened;
    if (::fstat(fd, &opened) == 0) *st = opened;
    ::close(fd);
    return true;
}

#if !defined(_WIN32)
// A replaced file's owner, group and mode pass to its replacement, as far as
// this process may set them: root keeps all, a user the owner of their own
// files and the groups they belong to.  Set before the first write, so that,
// as for a file written in place, the writes of a process without the
// privilege to keep them clear the set-ID bits.  Where the file system keeps
// no modes or owners, the output is written all the same.
void keep_owner_and_mode(int fd, const struct stat& old) {
    struct stat made;
    if (::fstat(fd, &made) != 0) return;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0 && made.st_gid != old.st_gid) {
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    // After the owner: changing it clears the set-ID bits.
    (void)::fchmod(fd, old.st_mode & 07777);
}
#endif

}  // namespace

size_t sample_bytes(SampleFormat format) {
    switch (format) {
        case SampleFormat::kS16:
            return 2;
        case SampleFormat::kS24:
            return 3;
        case SampleFormat::kS32:
        case SampleFormat::kF32:
            return 4;
    }
    return 2;
}

bool pcm_format_for_extension(std::string_view path, PcmFormat* format) {
    const size_t folder = path.find_last_of("/\\");
    const std::string_view name = folder == std::string_view::npos ? path : path.substr(folder + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (extension == "wav") {
        *format = PcmFormat::kWav;
        return true;
    }
    if (extension == "raw" || extension == "pcm" || extension == "s16") {
        *format = PcmFormat::kRaw;
        return true;
    }
    return false;
}

size_t make_wav_header(uint8_t* out, int sample_rate, int channels, uint32_t channel_mask,
                       uint32_t data_bytes, SampleFormat sample_format, bool fact) {
    const uint32_t bytes = static_cast<uint32_t>(sample_bytes(sample_format));
    const bool floats = sample_format == SampleFormat::kF32;
    // The speakers a plain file of one or two channels stands for.
    const uint32_t plain_mask = channels == 1 ? 0x4 : channels == 2 ? 0x3 : 0;
    const bool extensible = channels > 2 || (channel_mask != 0 && channel_mask != plain_mask) ||
                            (!floats && sample_format != SampleFormat::kS16);
    const uint32_t fmt_bytes = extensible ? kExtensibleFmtBytes
                               : floats   ? kFloatFmtBytes
                                          : kPcmFmtBytes;
    const size_t header_bytes = 28 + fmt_bytes + (floats && fact ? kFactChunkBytes : 0);
    const uint32_t block_align = bytes * static_cast<uint32_t>(channels);
    std::memcpy(out, "RIFF", 4);
    put_u32(out + 4, static_cast<uint32_t>(header_bytes - 8) + data_bytes);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put_u32(out + 16, fmt_bytes);
    put_u16(out + 20, extensible ? kWaveFormatExtensible
                      : floats   ? kWaveFormatIeeeFloat
                                 : kWaveFormatPcm);
    put_u16(out + 22, static_cast<uint32_t>(channels));
    put_u32(out + 24, static_cast<uint32_t>(sample_rate));
    put_u32(out + 28, static_cast<uint32_t>(sample_rate) * block_align);
    put_u16(out + 32, block_align);
    put_u16(out + 34, 8 * bytes);  // bits per sample
    uint8_t* p = out + 36;
    if (floats && !extensible) {
        put_u16(p, 0);  // cbSize
        p += kFloatFmtBytes - kPcmFmtBytes;
    }
    if (extensible) {
        put_u16(p, kExtensibleFmtBytes - kPcmFmtBytes - 2);  // cbSize
        put_u16(p + 2, 8 * bytes);                           // valid bits
        put_u32(p + 4, channel_mask != 0 ? channel_mask : plain_mask);
        put_u32(p + 8, floats ? kWaveFormatIeeeFloat : kWaveFormatPcm);
        std::memcpy(p + 12, kSubFormatTail, sizeof kSubFormatTail);
        p += kExtensibleFmtBytes - kPcmFmtBytes;
    }
    if (floats && fact) {
        std::memcpy(p, "fact", 4);
        put_u32(p + 4, 4);
        put_u32(p + 8, block_align != 0 ? data_bytes / block_align : 0);
        p += kFactChunkBytes;
    }
    std::memcpy(p, "data", 4);
    put_u32(p + 4, data_bytes);
    return header_bytes;
}

PcmWriter::~PcmWriter() {
    discard();
}

bool PcmWriter::fail(const std::string& message) {
    if (!failed_) error_ = message;
    failed_ = true;
    return false;
}

bool PcmWriter::fail_errno() {
    return fail(std::strerror(errno));
}

bool PcmWriter::open(const std::string& path, PcmFormat format, int sample_rate, int channels,
                     TemporaryFiles* temporaries, uint32_t channel_mask, SampleFormat sample_format,
                     bool keep_existing) {
    if (fd_ >= 0) return fail("output already open");
    if (channels < 1 || channels > 8 || sample_rate <= 0) return fail("unsupported PCM layout");
    format_ = format;
    sample_format_ = sample_format;
    keep_existing_ = keep_existing;
    refused_existing_ = false;
    sample_rate_ = sample_rate;
    channels_ = channels;
    channel_mask_ = channel_mask;
    seekable_ = false;
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        owns_fd_ = false;
    } else {
        struct stat st;
        const bool exists = ::stat(path.c_str(), &st) == 0;
        // The temporary's name is cut to fit; the output's own must fit.
        if (!exists && errno == ENAMETOOLONG) return fail_errno();
        if (exists && S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
        if (exists && S_ISREG(st.st_mode) && keep_existing) {
            refused_existing_ = true;
            return fail(std::strerror(EEXIST));
        }
        if (exists && !S_ISREG(st.st_mode)) {
            // A device or a pipe is written in place: there is nothing to
            // keep, and a rename would replace it.  A WAV header there says
            // its sizes are unknown, as on standard output.
            fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) return fail_errno();
            owns_fd_ = true;
        } else {
            // Renaming over a file needs only the folder's permission: an
            // output this process could not open for writing is refused as
            // open() refuses it, before anything is written.
            if (exists && !may_write(path, &st)) return fail_errno();
            if (temporaries != nullptr) {
                temporaries->remove_stale(path);
            } else {
                remove_stale_temporaries(path);
            }
            // Beside the output, so that the rename stays on one file system.
            // The process and this writer make the name unique among
            // running decodes; a leftover of the same name is stepped over.
            // Made with no more permission than the file it replaces.
            const unsigned long writer = reinterpret_cast<uintptr_t>(this) % 1000003;
            const int permissions = exists ? static_cast<int>(st.st_mode & 0777) : 0666;
            for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
                const std::string name = temporary_path(path, ::getpid(), writer, attempt);
                fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | kBinaryMode,
                             permissions);
                if (fd_ >= 0) {
                    temporary_ = name;
                } else if (errno != EEXIST) {
                    return fail_errno();
                }
            }
            if (fd_ < 0) return fail("cannot make a temporary file beside the output");
#if !defined(_WIN32)
            if (exists) keep_owner_and_mode(fd_, st);
#endif
            owns_fd_ = true;
            path_ = path;
            temporaries_ = temporaries;
            if (temporaries_ != nullptr) temporaries_->add(temporary_);
            seekable_ = true;
        }
    }
    buffer_ = std::make_unique<uint8_t[]>(kBufferBytes);
    buffered_ = 0;
    header_bytes_ = 0;
    if (format == PcmFormat::kWav) {
        // Sizes are filled in by close(); a stream says they are unknown,
        // and has no frame count to give a fact chunk.
        header_bytes_ = make_wav_header(buffer_.get(), sample_rate, channels, channel_mask, 0,
                                        sample_format, seekable_);
        if (!seekable_) {
            put_u32(buffer_.get() + 4, kUnknownSize);
            put_u32(buffer_.get() + header_bytes_ - 4, kUnknownSize);
        }
        buffered_ = header_bytes_;
    }
    return true;
}

bool PcmWriter::write_all(const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno();
        }
        if (n == 0) return fail("write made no progress");
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool PcmWriter::flush() {
    if (buffered_ == 0) return true;
    size_t n = buffered_;
    buffered_ = 0;
    return write_all(buffer_.get(), n);
}

bool PcmWriter::fits(size_t count) {
    if (format_ == PcmFormat::kWav && seekable_ &&
        data_bytes_ + sample_bytes(sample_format_) * static_cast<uint64_t>(count) >
            kMaxRiffBytes - (header_bytes_ - 8)) {
        return fail("WAV output would exceed 4 GiB");
    }
    return true;
}

bool PcmWriter::write(const int16_t* samples, size_t frames) {
    if (failed_) return false;
    if (fd_ < 0) return fail("output not open");
    if (sample_format_ != SampleFormat::kS16) return fail("16-bit samples for an output of others");
    const size_t count = frames * static_cast<size_t>(channels_);
    if (!fits(count)) return false;
    // Little-endian whatever the host, copied a buffer's worth at a time.
    for (size_t i = 0; i < count;) {
        if (buffered_ + 2 > kBufferBytes && !flush()) return false;
        const size_t n = std::min(count - i, (kBufferBytes - buffered_) / 2);
        uint8_t* out = buffer_.get() + buffered_;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(out, samples + i, 2 * n);
#else
        for (size_t k = 0; k < n; ++k) {
            const uint16_t v = static_cast<uint16_t>(samples[i + k]);
            out[2 * k] = static_cast<uint8_t>(v);
            out[2 * k + 1] = static_cast<uint8_t>(v >> 8);
        }
#endif
        buffered_ += 2 * n;
        i += n;
    }
    data_bytes_ += 2 * static_cast<uint64_t>(count);
    frames_written_ += frames;
    return true;
}

bool PcmWriter::write(const float* samples, size_t frames) {
    if (failed_) return false;
    if (fd_ < 0) return fail("output not open");
    if (sample_format_ == SampleFormat::kS16)
        return fail("float samples for an output of 16-bit ones");
    const size_t count = frames * static_cast<size_t>(channels_);
    if (!fits(count)) return false;
    const size_t bytes = sample_bytes(sample_format_);
    // Little-endian whatever the host, a buffer's worth at a time.
    for (size_t i = 0; i < count;) {
        if (buffered_ + bytes > kBufferBytes && !flush()) return false;
        const size_t n = std::min(count - i, (kBufferBytes - buffered_) / bytes);
        uint8_t* out = buffer_.get() + buffered_;
        const float* in = samples + i;
        if (sample_format_ == SampleFormat::kS24) {
            for (size_t k = 0; k < n; ++k) {
                const uint32_t v = to_integer<24>(in[k]);
                out[3 * k] = static_cast<uint8_t>(v);
                out[3 * k + 1] = static_cast<uint8_t>(v >> 8);
                out[3 * k + 2] = static_cast<uint8_t>(v >> 16);
            }
        } else if (sample_format_ == SampleFormat::kS32) {
            for (size_t k = 0; k < n; ++k) put_u32(out + 4 * k, to_integer<32>(in[k]));
        } else {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            std::memcpy(out, in, 4 * n);
#else
            for (size_t k = 0; k < n; ++k) {
                uint32_t v;
                std::memcpy(&v, in + k, sizeof v);
                put_u32(out + 4 * k, v);
            }
#endif
        }
        buffered_ += bytes * n;
        i += n;
    }
    data_bytes_ += bytes * static_cast<uint64_t>(count);
    frames_written_ += frames;
    return true;
}

bool PcmWriter::close() {
    if (fd_ < 0) return !failed_;
    bool ok = !failed_ && flush();
    if (ok && format_ == PcmFormat::kWav && seekable_) {
        uint8_t header[kMaxWavHeaderBytes];
        const size_t header_bytes =
            make_wav_header(header, sample_rate_, channels_, channel_mask_,
                            static_cast<uint32_t>(data_bytes_), sample_format_, true);
        if (::lseek(fd_, 0, SEEK_SET) != 0)
            ok = fail_errno();
        else
            ok = write_all(header, header_bytes);
    }
    if (owns_fd_) {
        if (::close(fd_) != 0 && ok) ok = fail_errno();
    }
    fd_ = -1;
    owns_fd_ = false;
    buffer_.reset();
    if (!temporary_.empty()) {
        if (ok) {
            const bool replace = !keep_existing_;
            const bool renamed = temporaries_ != nullptr
                                     ? temporaries_->commit(temporary_, path_, replace)
                                     : rename_into_place(temporary_, path_, replace);
            if (renamed) {
                temporary_.clear();
            } else if (errno == EEXIST && keep_existing_) {
                refused_existing_ = true;
                ok = fail(std::strerror(EEXIST));
            } else {
                ok = fail(std::string("cannot rename the finished output into place: ") +
                          std::strerror(errno));
            }
        }
        if (!ok) discard();
    }
    return ok;
}

void PcmWriter::discard() {
    if (fd_ >= 0 && owns_fd_) ::close(fd_);
    fd_ = -1;
    owns_fd_ = false;
    buffer_.reset();
    buffered_ = 0;
    if (temporary_.empty()) return;
    if (temporaries_ != nullptr) {
        temporaries_->discard(temporary_);
    } else {
        std::remove(temporary_.c_str());
    }
    temporary_.clear();
}

}  // namespace vellaac
