// Writes interleaved signed 16-bit PCM, raw (little-endian) or as a WAV file.
//
// Every failure (the file cannot be created, the disk is full, the reader of a
// pipe went away) is kept as a message and returned as false, so the caller
// can tell the user instead of ending with a short file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vellaac {

class TemporaryFiles;

enum class PcmFormat { kRaw, kWav };

// kWav for a path ending in ".wav" (any case), otherwise kRaw.
PcmFormat pcm_format_for_path(std::string_view path);

class PcmWriter {
  public:
    PcmWriter() = default;
    ~PcmWriter();  // closes without reporting; call close() to learn of errors
    PcmWriter(const PcmWriter&) = delete;
    PcmWriter& operator=(const PcmWriter&) = delete;

    // Opens path for writing ("-" is standard output).  A regular file (or
    // a name not yet taken) is written to a temporary beside it, which
    // close() renames into place: until then an existing file keeps its
    // content.  An existing file that this process could not open for
    // writing is refused (open()'s reason is the error); one that is replaced
    // passes its mode, and where the process may its owner and group, to the
    // temporary.  Temporaries of path left by processes that no longer run
    // are removed first.  temporaries (may be null) learns of the temporary,
    // so that an interruption can remove it.  A WAV output must be a regular
    // file, whose sizes are filled in at close, or standard output, where the
    // sizes say "unknown" (all ones), as streaming writers do.  channel_mask
    // is the WAVE_FORMAT_EXTENSIBLE mask of the channels' speakers (0: none
    // given); a WAV of more than two channels, or of one or two with speakers
    // other than mono's or stereo's, is WAVE_FORMAT_EXTENSIBLE.  From 1 to
    // 8 channels.
    bool open(const std::string& path, PcmFormat format, int sample_rate, int channels,
              TemporaryFiles* temporaries = nullptr, uint32_t channel_mask = 0);
    // Appends frames * channels interleaved samples.
    bool write(const int16_t* samples, size_t frames);
    // Flushes, completes the WAV header, closes and renames the temporary
    // into place.  Safe to call twice.
    bool close();
    // Closes and removes the temporary, so that a decode that failed leaves
    // nothing that looks finished and an existing file as it was.  Standard
    // output and devices are left alone.
    void discard();

    const std::string& error() const { return error_; }
    uint64_t frames_written() const { return frames_written_; }

    static constexpr size_t kWavHeaderBytes = 44;
    // The header of a WAVE_FORMAT_EXTENSIBLE file: a fmt chunk of 40 bytes.
    static constexpr size_t kExtensibleHeaderBytes = 68;

  private:
    bool fail(const std::string& message);
    bool fail_errno();
    bool flush();
    bool write_all(const uint8_t* data, size_t size);

    static constexpr size_t kBufferBytes = 65536;

    int fd_ = -1;
    bool owns_fd_ = false;
    // The temporary that close() renames to path_.
    std::string path_;
    std::string temporary_;
    TemporaryFiles* temporaries_ = nullptr;
    bool seekable_ = false;  // the WAV header's sizes are filled in at close
    PcmFormat format_ = PcmFormat::kRaw;
    int sample_rate_ = 0;
    int channels_ = 0;
    uint32_t channel_mask_ = 0;
    size_t header_bytes_ = kWavHeaderBytes;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t buffered_ = 0;
    uint64_t data_bytes_ = 0;
    uint64_t frames_written_ = 0;
    bool failed_ = false;
    std::string error_;
};

// The header of a PCM 16-bit WAV file holding data_bytes of samples, into
// out (room for kExtensibleHeaderBytes): 44 bytes of WAVE_FORMAT_PCM, or 68
// of WAVE_FORMAT_EXTENSIBLE with the channel mask where the channels are
// more than two or their speakers not those of mono (front centre) or
// stereo (front left and right), as PcmWriter::open says.  Returns its size.
size_t make_wav_header(uint8_t* out, int sample_rate, int channels, uint32_t channel_mask,
                       uint32_t data_bytes);

}  // namespace vellaac
