#include "tools/writers/pcm_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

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

// Replaces an existing file in one step (std::rename refuses to on Windows).
bool rename_over(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec) errno = ec.value();
    return !ec;
}

}  // namespace

PcmFormat pcm_format_for_path(std::string_view path) {
    if (path.size() < 4) return PcmFormat::kRaw;
    std::string_view ext = path.substr(path.size() - 4);
    static constexpr char kWav[] = ".wav";
    for (size_t i = 0; i < 4; ++i) {
        char c = ext[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kWav[i]) return PcmFormat::kRaw;
    }
    return PcmFormat::kWav;
}

size_t make_wav_header(uint8_t* out, int sample_rate, int channels, uint32_t channel_mask,
                       uint32_t data_bytes) {
    // The speakers a plain PCM file of one or two channels stands for.
    const uint32_t plain_mask = channels == 1 ? 0x4 : 0x3;
    const bool extensible = channels > 2 || (channel_mask != 0 && channel_mask != plain_mask);
    const uint32_t fmt_bytes = extensible ? 40 : 16;
    const size_t header_bytes = 28 + fmt_bytes;
    const uint32_t block_align = 2 * static_cast<uint32_t>(channels);
    std::memcpy(out, "RIFF", 4);
    put_u32(out + 4, static_cast<uint32_t>(header_bytes - 8) + data_bytes);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put_u32(out + 16, fmt_bytes);
    put_u16(out + 20, extensible ? 0xFFFE : 1);  // WAVE_FORMAT_EXTENSIBLE or PCM
    put_u16(out + 22, static_cast<uint32_t>(channels));
    put_u32(out + 24, static_cast<uint32_t>(sample_rate));
    put_u32(out + 28, static_cast<uint32_t>(sample_rate) * block_align);
    put_u16(out + 32, block_align);
    put_u16(out + 34, 16);  // bits per sample
    if (extensible) {
        put_u16(out + 36, 22);  // cbSize
        put_u16(out + 38, 16);  // wValidBitsPerSample
        put_u32(out + 40, channel_mask);
        // SubFormat KSDATAFORMAT_SUBTYPE_PCM, {00000001-0000-0010-8000-00AA00389B71}.
        static constexpr uint8_t kPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        std::memcpy(out + 44, kPcm, sizeof kPcm);
    }
    std::memcpy(out + header_bytes - 8, "data", 4);
    put_u32(out + header_bytes - 4, data_bytes);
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
                     TemporaryFiles* temporaries, uint32_t channel_mask) {
    if (fd_ >= 0) return fail("output already open");
    if (channels < 1 || channels > 8 || sample_rate <= 0) return fail("unsupported PCM layout");
    format_ = format;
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
        if (exists && !S_ISREG(st.st_mode)) {
            // A device or a pipe is written in place: there is nothing to
            // keep, and a rename would replace it.
            if (format == PcmFormat::kWav) return fail("WAV output must be a regular file");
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
    if (format == PcmFormat::kWav) {
        // Sizes are filled in by close(); a stream says they are unknown.
        buffered_ = make_wav_header(buffer_.get(), sample_rate, channels, channel_mask, 0);
        header_bytes_ = buffered_;
        if (!seekable_) {
            put_u32(buffer_.get() + 4, kUnknownSize);
            put_u32(buffer_.get() + buffered_ - 4, kUnknownSize);
        }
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

bool PcmWriter::write(const int16_t* samples, size_t frames) {
    if (failed_) return false;
    if (fd_ < 0) return fail("output not open");
    const size_t count = frames * static_cast<size_t>(channels_);
    if (format_ == PcmFormat::kWav && seekable_ &&
        data_bytes_ + 2 * static_cast<uint64_t>(count) > kMaxRiffBytes - (header_bytes_ - 8))
        return fail("WAV output would exceed 4 GiB");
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

bool PcmWriter::close() {
    if (fd_ < 0) return !failed_;
    bool ok = !failed_ && flush();
    if (ok && format_ == PcmFormat::kWav && seekable_) {
        uint8_t header[kExtensibleHeaderBytes];
        const size_t header_bytes = make_wav_header(header, sample_rate_, channels_, channel_mask_,
                                                    static_cast<uint32_t>(data_bytes_));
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
            const bool renamed = temporaries_ != nullptr ? temporaries_->commit(temporary_, path_)
                                                         : rename_over(temporary_, path_);
            if (renamed) {
                temporary_.clear();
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
