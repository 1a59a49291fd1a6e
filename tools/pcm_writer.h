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

enum class PcmFormat { kRaw, kWav };

// kWav for a path ending in ".wav" (any case), otherwise kRaw.
PcmFormat pcm_format_for_path(std::string_view path);

class PcmWriter {
  public:
    PcmWriter() = default;
    ~PcmWriter();  // closes without reporting; call close() to learn of errors
    PcmWriter(const PcmWriter&) = delete;
    PcmWriter& operator=(const PcmWriter&) = delete;

    // Opens path for writing ("-" is standard output, raw only).  A WAV
    // output must be a regular file, since its sizes are filled in at close.
    bool open(const std::string& path, PcmFormat format, int sample_rate, int channels);
    // Appends frames * channels interleaved samples.
    bool write(const int16_t* samples, size_t frames);
    // Flushes, completes the WAV header and closes.  Safe to call twice.
    bool close();
    // Closes (before or after close()) and removes the file that open()
    // created or truncated, so that a decode that failed leaves nothing that
    // looks finished.  Standard output and devices are left alone.
    void discard();

    const std::string& error() const { return error_; }
    uint64_t frames_written() const { return frames_written_; }

    static constexpr size_t kWavHeaderBytes = 44;

  private:
    bool fail(const std::string& message);
    bool fail_errno();
    bool flush();
    bool write_all(const uint8_t* data, size_t size);

    static constexpr size_t kBufferBytes = 65536;

    int fd_ = -1;
    bool owns_fd_ = false;
    // The regular file that open() made or truncated, for discard(), known by
    // its identity from whatever may take its name later.
    std::string path_;
    bool created_regular_ = false;
    uint64_t device_ = 0, inode_ = 0;
    PcmFormat format_ = PcmFormat::kRaw;
    int sample_rate_ = 0;
    int channels_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t buffered_ = 0;
    uint64_t data_bytes_ = 0;
    uint64_t frames_written_ = 0;
    bool failed_ = false;
    std::string error_;
};

// The 44-byte header of a PCM 16-bit WAV file holding data_bytes of samples.
void make_wav_header(uint8_t* out, int sample_rate, int channels, uint32_t data_bytes);

}  // namespace vellaac
