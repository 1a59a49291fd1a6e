// Writes interleaved PCM, raw (little-endian) or as a WAV file: signed 16,
// 24 or 32-bit integers or 32-bit IEEE floats.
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

// The samples: signed integers of 16, 24 or 32 bits, or IEEE floats of full
// scale ±1.0.
enum class SampleFormat { kS16, kS24, kS32, kF32 };

// Their names, as --sample-format takes them, in the order of SampleFormat.
inline constexpr const char* kSampleFormatNames[] = {"s16", "s24", "s32", "f32"};

// Bytes of one sample.
size_t sample_bytes(SampleFormat format);

// The format a file name's extension (any case) says: kWav for ".wav",
// kRaw for ".raw", ".pcm" and ".s16" (raw 16-bit PCM as sox names it).
// False for any other extension, and for none.
bool pcm_format_for_extension(std::string_view path, PcmFormat* format);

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
    // so that an interruption can remove it.  A WAV file's sizes are filled
    // in at close; on standard output, a pipe or a device they say "unknown"
    // (all ones), as streaming writers do.  channel_mask is the
    // WAVE_FORMAT_EXTENSIBLE mask of the channels' speakers (0: none given);
    // make_wav_header says which WAV header the output gets.  With
    // keep_existing a regular file is never replaced: one that exists is
    // refused (EEXIST) and, should one appear while the output is written,
    // close() fails so; both set refused_existing().  From 1 to 8 channels.
    bool open(const std::string& path, PcmFormat format, int sample_rate, int channels,
              TemporaryFiles* temporaries = nullptr, uint32_t channel_mask = 0,
              SampleFormat sample_format = SampleFormat::kS16, bool keep_existing = false);
    // Appends frames * channels interleaved samples: 16-bit ones to an
    // output of 16-bit samples, the decoder's floats (full scale ±1.0) to
    // one of the others, rounded to nearest and clipped for integers,
    // written as they are for floats.  Any other pairing fails.
    bool write(const int16_t* samples, size_t frames);
    bool write(const float* samples, size_t frames);
    // Flushes, completes the WAV header, closes and renames the temporary
    // into place.  Safe to call twice.
    bool close();
    // Closes and removes the temporary, so that a decode that failed leaves
    // nothing that looks finished and an existing file as it was.  Standard
    // output and devices are left alone.
    void discard();

    const std::string& error() const { return error_; }
    uint64_t frames_written() const { return frames_written_; }
    // open() or close() failed because keep_existing found the file there.
    bool refused_existing() const { return refused_existing_; }

    static constexpr size_t kWavHeaderBytes = 44;
    // The largest header: WAVE_FORMAT_EXTENSIBLE's fmt chunk of 40 bytes and
    // the fact chunk of floats.
    static constexpr size_t kMaxWavHeaderBytes = 80;

  private:
    bool fail(const std::string& message);
    bool fail_errno();
    bool flush();
    bool write_all(const uint8_t* data, size_t size);
    // Room for count more samples in a WAV file; false (failed) when the
    // file would pass the 4 GiB its sizes can count.
    bool fits(size_t count);

    static constexpr size_t kBufferBytes = 65536;

    int fd_ = -1;
    bool owns_fd_ = false;
    // The temporary that close() renames to path_.
    std::string path_;
    std::string temporary_;
    TemporaryFiles* temporaries_ = nullptr;
    bool seekable_ = false;  // the WAV header's sizes are filled in at close
    PcmFormat format_ = PcmFormat::kRaw;
    SampleFormat sample_format_ = SampleFormat::kS16;
    bool keep_existing_ = false;
    bool refused_existing_ = false;
    int sample_rate_ = 0;
    int channels_ = 0;
    uint32_t channel_mask_ = 0;
    size_t header_bytes_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t buffered_ = 0;
    uint64_t data_bytes_ = 0;
    uint64_t frames_written_ = 0;
    bool failed_ = false;
    std::string error_;
};

// The header of a WAV file holding data_bytes of samples, into out (room for
// kMaxWavHeaderBytes); returns its size.  WAVE_FORMAT_EXTENSIBLE, with the
// channel mask (0 given: mono's front centre, stereo's front left and right,
// none for more channels), where the channels are more than two, their
// speakers not those of mono or stereo, or the samples integers of 24 or 32
// bits (PCM of more than 16 bits is to be described so); otherwise 16-bit
// samples have the 44 bytes of WAVE_FORMAT_PCM and floats
// WAVE_FORMAT_IEEE_FLOAT.  An extensible header's subformat is PCM or
// IEEE_FLOAT.  Floats get, with fact, a fact chunk of the frames' count.
size_t make_wav_header(uint8_t* out, int sample_rate, int channels, uint32_t channel_mask,
                       uint32_t data_bytes, SampleFormat sample_format = SampleFormat::kS16,
                       bool fact = false);

}  // namespace vellaac
