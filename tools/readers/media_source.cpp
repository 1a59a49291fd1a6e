/*
 * Opens a path, standard input or a block of memory as a MediaSource that yields AAC access units,
 * whatever the container. The first bytes choose the format in a fixed order, with ADTS taken when
 * nothing else matches. Regular files and memory are read through a RandomAccessSource. A pipe is
 * read in sequence after its sniffed bytes are replayed, except for MP4 and Matroska, which are
 * first copied to a temporary file. Each source class wraps one reader: its open() fills info_ and
 * its next() turns the reader's results into units, counters and warnings. open() has to succeed
 * before next() is used.
 */
#include "tools/readers/media_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "decoder/frame_probe.h"
#include "decoder/sampling_frequencies.h"
#include "tools/readers/adif_reader.h"
#include "tools/readers/adts_framer.h"
#include "tools/readers/format_sniffer.h"
#include "tools/readers/latm_reader.h"
#include "tools/readers/matroska_reader.h"
#include "tools/readers/mp4_reader.h"

#if defined(_WIN32)
#include <io.h>
#if !defined(O_CLOEXEC)
// Gives the open call below one spelling for keeping the descriptor out of child processes.
#define O_CLOEXEC O_NOINHERIT
#endif
#endif

namespace vellaac {

namespace {

// Delivers a unit that plays whole: every sample it decodes to is kept.
MediaSource::Result whole_unit(AccessUnit* unit, const uint8_t* data, size_t size,
                               uint64_t* index) {
    *unit = AccessUnit{data, size, (*index)++, 0, kSamplesPerAccessUnit};
    // The index has been advanced by now, so it counts the units delivered, and empty ones passed
    // over by a caller take no number.
    return MediaSource::Result::kUnit;
}

#if defined(O_BINARY)
// On platforms that have a text mode this stops line ending translation, which would alter the
// audio bytes.
constexpr int kBinary = O_BINARY;
#else
constexpr int kBinary = 0;
#endif

// A file descriptor read at offsets from base; closes the descriptor (or the
// temporary file holding it) when owned.
class FileRandomSource : public RandomAccessSource {
  public:
    // With temp given, fd must be the descriptor of that stream: the stream is then what gets
    // closed, and owns no longer matters.
    FileRandomSource(int fd, bool owns, uint64_t base, uint64_t size, std::FILE* temp = nullptr)
        : fd_(fd), owns_(owns), base_(base), size_(size), temp_(temp) {}
    ~FileRandomSource() override {
        if (temp_ != nullptr) {
            // fclose() also closes the descriptor under the stream, so closing fd_ as well would
            // close it twice. A stream from tmpfile() is deleted at this point.
            std::fclose(temp_);
        } else if (owns_) {
            ::close(fd_);
        }
    }
    FileRandomSource(const FileRandomSource&) = delete;
    FileRandomSource& operator=(const FileRandomSource&) = delete;

    uint64_t size() const override { return size_; }
    bool read_at(uint64_t offset, uint8_t* dst, size_t size) override {
        // Written as a subtraction so that a large offset plus size cannot wrap round and pass.
        if (offset > size_ || size > size_ - offset) return false;
        // Offsets count from base_, which is not zero when standard input is a file already read
        // in part.
        uint64_t at = base_ + offset;
        while (size > 0) {
#if defined(_WIN32)
            // There is no pread() here, so the descriptor's position is set before each read, and
            // it moves with it.
            if (_lseeki64(fd_, static_cast<__int64>(at), SEEK_SET) < 0) return false;
            // _read() takes an unsigned count and returns an int, so a large request goes in
            // pieces of at most 1 GiB.
            const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
            const int n = ::_read(fd_, dst, chunk);
#else
            const ssize_t n = ::pread(fd_, dst, size, static_cast<off_t>(at));
#endif
            // A signal interrupted the read before any byte came, so the same range is asked for
            // again.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A read of nothing leaves errno as it was, but callers turn errno into the
                // message, so a value is set here.
                if (n == 0) errno = EIO;  // the file shrank
                return false;
            }
            dst += n;
            size -= static_cast<size_t>(n);
            at += static_cast<uint64_t>(n);
        }
        return true;
    }

  private:
    int fd_;
    bool owns_;
    uint64_t base_;
    uint64_t size_;
    std::FILE* temp_;
};

// Reads a random-access source from the start, for the ADTS framer.
class SequentialView : public ByteSource {
  public:
    explicit SequentialView(RandomAccessSource* source) : source_(source) {}
    long read(uint8_t* dst, size_t size) override {
        // The position is kept in the view and not in the source, so two views of one source do
        // not disturb each other.
        const uint64_t left = source_->size() - pos_;
        size_t n = size < left ? size : static_cast<size_t>(left);
        // Caps one read at 1 MiB, so the count fits the long returned. The caller gets a short
        // read and asks again.
        if (n > (1u << 20)) n = 1u << 20;
        if (n == 0) return 0;
        if (!source_->read_at(pos_, dst, n)) {
            // A source may fail without setting errno, and the reader above would then have no
            // reason to report.
            if (errno == 0) errno = EIO;
            return -1;
        }
        pos_ += n;
        return static_cast<long>(n);
    }

  private:
    RandomAccessSource* source_;
    uint64_t pos_ = 0;
};

// Replays the bytes read to recognise a pipe's content, then reads on.
class PrefixedFdSource : public ByteSource {
  public:
    PrefixedFdSource(std::vector<uint8_t> prefix, int fd) : prefix_(std::move(prefix)), fd_(fd) {}
    long read(uint8_t* dst, size_t size) override {
        // The prefix is served first and never mixed with new data, so the read that uses it up
        // may be short.
        if (used_ < prefix_.size()) {
            const size_t n = std::min(size, prefix_.size() - used_);
            std::memcpy(dst, prefix_.data() + used_, n);
            used_ += n;
            return static_cast<long>(n);
        }
        return fd_.read(dst, size);
    }

  private:
    std::vector<uint8_t> prefix_;
    size_t used_ = 0;
    FdSource fd_;
};

// Top-level box types an MP4-family file may begin with.
bool looks_like_mp4(const uint8_t* p, size_t size) {
    if (size < 8) return false;
    // A DASH or CMAF segment may begin with its index or its fragment.
    static constexpr char kTypes[][5] = {"ftyp", "moov", "mdat", "free", "skip", "wide",
                                         "pdin", "styp", "uuid", "sidx", "moof"};
    const uint32_t box_size =
        (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    // The values 0 and 1 are special in MP4: the box runs to the end of the file, or a 64-bit size
    // follows. Other values include the eight header bytes, so 2 to 7 cannot be right.
    if (box_size != 0 && box_size != 1 && box_size < 8) return false;
    for (const char* type : kTypes) {
        // The type follows the four size bytes, so a file that starts 00 00 00 20 and then ftyp is
        // accepted with a box of 32 bytes.
        if (std::memcmp(p + 4, type, 4) == 0) return true;
    }
    return false;
}

// id_syn_ele of a program_config_element (ISO/IEC 14496-3 4.4.2.1).
constexpr int kProgramConfigElementId = 5;

// ADTS has no file header, so open() reads the first frame to describe the stream and keeps it in
// pending_. next() hands that frame out first, so the audio does not lose its start.
class AdtsMediaSource : public MediaSource {
  public:
    // random may be null (a pipe): then bytes reads the stream and nothing is
    // counted up front.
    bool open(std::unique_ptr<RandomAccessSource> random, std::unique_ptr<ByteSource> bytes,
              const MediaSourceOptions& options) {
        random_ = std::move(random);
        // The view holds a plain pointer to the source in random_. Moving the unique_ptr does not
        // move the object it owns, so the pointer stays good.
        bytes_ = bytes ? std::move(bytes) : std::make_unique<SequentialView>(random_.get());
        framer_ = std::make_unique<AdtsFramer>(bytes_.get());
        const AdtsFramer::Result r = framer_->next(&pending_);
        if (r == AdtsFramer::Result::kError) return fail(std::strerror(framer_->read_error()));
        if (r == AdtsFramer::Result::kEnd) {
            // Marks this one failure apart from the others, so that no_adts_message() may replace
            // its text by the name of another format.
            no_frames_ = true;
            return fail(
                "no ADTS frame found, nor an MP4, Matroska, LOAS or ADIF header: not an AAC file");
        }
        have_pending_ = true;

        const AdtsHeader& h = pending_.header;
        info_.container = ContainerKind::kAdts;
        info_.container_name = "ADTS";
        // The ADTS profile field is the MPEG-4 object type less one: profile 1 is object type 2,
        // AAC LC.
        info_.object_type = h.profile + 1;
        if (std::string why = unsupported_object_type(info_.object_type, false); !why.empty()) {
            return fail(why);
        }
        // Has to come before the table lookup below, which uses the index from the file.
        if (h.sampling_frequency_index >= kDecodableSamplingFrequencies) {
            return fail("sampling frequency index " + std::to_string(h.sampling_frequency_index) +
                        " is not supported");
        }
        info_.sampling_frequency_index = h.sampling_frequency_index;
        info_.sample_rate = static_cast<int>(kSamplingFrequencies[h.sampling_frequency_index]);
        info_.channel_configuration = h.channel_configuration;
        info_.channels = channels_for_configuration(h.channel_configuration);
        // The top three bits of the first byte are the id of the first syntax element, so a byte
        // such as 0xA0 gives 5. The size test keeps an empty frame from being read.
        if (h.channel_configuration == 0 && pending_.access_unit_size > 0 &&
            (pending_.access_unit[0] >> 5) == kProgramConfigElementId) {
            // The layout travels in the frames; a program configuration at
            // the front of the first one names it (ffmpeg writes 2.1 so).
            int channels = 0;
            bool has_lfe = false;
            if (parse_program_config_channels(pending_.access_unit, pending_.access_unit_size, 3,
                                              &channels, &has_lfe)) {
                // Refuses a layout that cannot be decoded while opening, before any unit has been
                // delivered. When the program configuration cannot be parsed the stream is still
                // accepted.
                if (std::string why = unsupported_layout(channels, has_lfe); !why.empty()) {
                    return fail(why);
                }
            }
        }
        // Each output buffer of the decoder has the channels of the stream's
        // type, so the first frame's channels are found up front.
        if (h.channel_configuration == 0) info_.channels = framer_->block_channels(pending_);

        // Counting reads the whole file once more, so it needs random access and the caller's
        // consent. It has its own view and framer starting at byte 0, which leaves framer_ at its
        // place after the first frame.
        if (random_ && options.count_adts_frames) {
            SequentialView view(random_.get());
            auto counter = std::make_unique<AdtsFramer>(&view);
            AdtsFrame frame;
            uint64_t bytes_total = 0;
            AdtsFramer::Result c;
            while ((c = counter->next(&frame)) == AdtsFramer::Result::kFrame) {
                bytes_total += frame.access_unit_size;
            }
            // A read error while counting fails the opening, as totals from part of the file would
            // be wrong.
            if (c == AdtsFramer::Result::kError) {
                return fail(std::strerror(counter->read_error()));
            }
            const uint64_t units = counter->unit_count();
            info_.access_units = static_cast<int64_t>(units);
            info_.samples = static_cast<int64_t>(units * kSamplesPerAccessUnit);
            info_.access_unit_bytes = bytes_total;
        }
        return true;
    }

    // Uses the frame kept by open() first and then asks the framer. Empty frames are counted and
    // passed over, and the loop's step clears have_pending_ so that a new one is fetched.
    Result next(AccessUnit* unit) override {
        for (;; have_pending_ = false) {
            if (!have_pending_) {
                const AdtsFramer::Result r = framer_->next(&pending_);
                if (r == AdtsFramer::Result::kEnd) return Result::kEnd;
                if (r == AdtsFramer::Result::kError) {
                    error_ = std::strerror(framer_->read_error());
                    return Result::kError;
                }
            }
            if (pending_.access_unit_size > 0) break;
            ++empty_units_;
        }
        have_pending_ = false;
        return whole_unit(unit, pending_.access_unit, pending_.access_unit_size, &index_);
    }

    // The framer exists only once open() has run, hence the test.
    uint64_t skipped_bytes() const override { return framer_ ? framer_->skipped_bytes() : 0; }
    // Whether open() failed because the stream holds no ADTS frame at all.
    bool found_no_frames() const { return no_frames_; }

  private:
    bool fail(const std::string& message) {
        error_ = message;
        return false;
    }

    // The order matters: members are destroyed from the last to the first, so the framer goes
    // before the bytes it reads, and those before the file they view.
    std::unique_ptr<RandomAccessSource> random_;
    std::unique_ptr<ByteSource> bytes_;
    std::unique_ptr<AdtsFramer> framer_;
    AdtsFrame pending_{};
    bool have_pending_ = false;
    bool no_frames_ = false;
    uint64_t index_ = 0;
};

// The message for a stream without ADTS frames: what it is, when its head
// says.
std::string no_adts_message(const AdtsMediaSource& source, const uint8_t* head, size_t size) {
    // Another failure, such as a read error or a layout refused, already has its true reason, so
    // the guess from the head is made only for a stream without frames.
    if (!source.found_no_frames()) return source.error();
    const std::string name = name_other_format(head, size);
    if (name.empty()) return source.error();
    return "this is " + name +
           ", not AAC: only ADTS, ADIF, LOAS, MP4 and Matroska files with "
           "AAC audio are read";
}

std::string mp4_container_name(const std::string& brand) {
    // Brands have four characters and these end in a space, which substr() drops: "M4A " gives
    // "MP4 (M4A)".
    if (brand == "M4A " || brand == "M4B " || brand == "M4P " || brand == "M4V ") {
        return "MP4 (" + brand.substr(0, 3) + ")";
    }
    // Only the first three characters are compared, because the fourth varies with the release:
    // 3gp4 and 3gp5 both give 3GP.
    if (brand.rfind("3gp", 0) == 0 || brand.rfind("3gg", 0) == 0) return "3GP";
    if (brand.rfind("3g2", 0) == 0) return "3G2";
    if (brand == "qt  ") return "QuickTime";
    return "MP4";
}

// The stream description from an AudioSpecificConfig.
void describe_config(const AudioSpecificConfig& c, StreamInfo* info) {
    info->object_type = c.audio_object_type;
    info->sbr = c.sbr;
    info->ps = c.ps;
    // This is the rate of the core. With SBR the output's higher rate goes to sbr_sample_rate,
    // which is 0 without it.
    info->sample_rate = static_cast<int>(c.sampling_frequency);
    info->sampling_frequency_index = sampling_frequency_index_for_rate(c.sampling_frequency);
    info->sbr_sample_rate = c.sbr ? static_cast<int>(c.extension_sampling_frequency) : 0;
    info->channels = c.channels;
    info->channel_configuration = c.channel_configuration;
    if (c.from_sample_entry) {
        info->warning =
            "no AudioSpecificConfig; decoding as AAC LC at the rate and channels of the sample "
            "entry";
    }
    // Comes second, so this warning replaces the one above when both flags are set.
    if (c.cut_short) {
        info->warning =
            "the AudioSpecificConfig ends early; decoding with its object type, rate and "
            "channel configuration";
    }
}

// A LOAS stream (AudioSyncStream of LATM elements), read once from the start.
// Its first decodable configuration describes the stream.  A later change of
// channels is decoded on (each frame mixed into the output's one layout); a
// change of rate ends the output there, since one output holds one rate.
class LoasMediaSource : public MediaSource {
  public:
    bool open(std::unique_ptr<RandomAccessSource> random, std::unique_ptr<ByteSource> bytes) {
        random_ = std::move(random);
        bytes_ = bytes ? std::move(bytes) : std::make_unique<SequentialView>(random_.get());
        reader_ = std::make_unique<LatmReader>(bytes_.get());
        // Reads on until there is a unit with its configuration, since LATM carries the
        // configuration inside the stream. The unit is kept for the first next().
        const LatmReader::Result r = reader_->next(&pending_, &pending_size_);
        if (r == LatmReader::Result::kError) {
            error_ = std::strerror(reader_->read_error());
            return false;
        }
        if (r == LatmReader::Result::kEnd) {
            error_ = "LOAS stream without a complete access unit and its configuration";
            // The stream looked like LOAS, yet nothing could be used. The first refusal and its
            // offset are added because the bare message would not say why.
            if (reader_->refused_elements() > 0) {
                error_ += ": " + reader_->first_refusal() + " (" +
                          std::to_string(reader_->refused_elements()) +
                          " elements refused, the first at byte " +
                          std::to_string(reader_->first_refusal_offset()) + ")";
            }
            return false;
        }
        have_pending_ = true;
        // The reader keeps the running total, so it is copied over and not added to.
        empty_units_ = reader_->empty_units();
        info_.container = ContainerKind::kLoas;
        info_.container_name = "LOAS/LATM";
        // A copy, because the reader's configuration may change as the stream goes on, and next()
        // compares each unit with the first one.
        first_ = reader_->config();
        describe_config(first_, &info_);
        return true;
    }

    Result next(AccessUnit* unit) override {
        // Makes the end lasting: after a change of rate the reader still has data, and a second
        // stop() would repeat the warnings.
        if (stopped_) return Result::kEnd;
        if (!have_pending_) {
            const LatmReader::Result r = reader_->next(&pending_, &pending_size_);
            empty_units_ = reader_->empty_units();
            if (r == LatmReader::Result::kError) {
                error_ = std::strerror(reader_->read_error());
                return Result::kError;
            }
            if (r == LatmReader::Result::kEnd) return stop();
        }
        // Cleared before the checks below, so a unit refused for its rate is dropped and not
        // offered again.
        have_pending_ = false;
        const AudioSpecificConfig& c = reader_->config();
        if (c.sampling_frequency != first_.sampling_frequency) {
            warnings_.push_back("the sampling rate changes from " +
                                std::to_string(first_.sampling_frequency) + " Hz to " +
                                std::to_string(c.sampling_frequency) + " Hz at byte " +
                                std::to_string(reader_->element_offset()) + ", " + position() +
                                ": the output ends there");
            // The unit just read belongs to the new rate and is left out, so the output ends with
            // the last unit of the first rate.
            return stop();
        }
        // Warns once only, however often the channels change later. The units are passed on in
        // either case.
        if (c.channels != first_.channels && !channels_changed_) {
            channels_changed_ = true;
            warnings_.push_back("the channels change from " + std::to_string(first_.channels) +
                                " to " + std::to_string(c.channels) + " at byte " +
                                std::to_string(reader_->element_offset()) + ", " + position() +
                                ": the frames after are mixed into the output's one layout");
        }
        return whole_unit(unit, pending_, pending_size_, &index_);
    }

    uint64_t skipped_bytes() const override { return reader_ ? reader_->skipped_bytes() : 0; }

  private:
    // Ends the stream: what was passed over and how it ended.
    Result stop() {
        // Reached at the end of the data and at a change of rate, but not after a read error. The
        // totals are gathered here because the reader goes on adding to them until then.
        stopped_ = true;
        if (reader_->refused_elements() > 0) {
            warnings_.push_back("skipped " + std::to_string(reader_->refused_elements()) +
                                " LOAS elements that could not be used; the first, at byte " +
                                std::to_string(reader_->first_refusal_offset()) + ": " +
                                reader_->first_refusal());
        }
        if (reader_->damaged_configs() > 0) {
            warnings_.push_back(std::to_string(reader_->damaged_configs()) +
                                " LOAS elements carry a damaged StreamMuxConfig; their audio "
                                "was decoded with the configuration in force");
        }
        if (reader_->short_asc_lengths() > 0) {
            warnings_.push_back(std::to_string(reader_->short_asc_lengths()) +
                                " LOAS elements give an ascLen shorter than their "
                                "AudioSpecificConfig, which was read whole");
        }
        // A last element cut short is said as for every container.
        cut_short_ = reader_->cut_short();
        return Result::kEnd;
    }

    // "after N access units (S s)": where the stream is on the output's
    // timeline.
    std::string position() const {
        // index_ counts the units already delivered, so the time is the length of the output so
        // far at the first rate. The unit being looked at is not in it.
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f",
                      static_cast<double>(index_) * kSamplesPerAccessUnit /
                          static_cast<double>(first_.sampling_frequency));
        return "after " + std::to_string(index_) + " access units (" + seconds + " s)";
    }

    std::unique_ptr<RandomAccessSource> random_;
    std::unique_ptr<ByteSource> bytes_;
    std::unique_ptr<LatmReader> reader_;
    AudioSpecificConfig first_;
    const uint8_t* pending_ = nullptr;
    size_t pending_size_ = 0;
    bool have_pending_ = false;
    bool stopped_ = false;
    bool channels_changed_ = false;
    uint64_t index_ = 0;
};

// An ADIF file: its header, then raw data blocks measured one by one.
class AdifMediaSource : public MediaSource {
  public:
    bool open(std::unique_ptr<RandomAccessSource> random, std::unique_ptr<ByteSource> bytes) {
        random_ = std::move(random);
        bytes_ = bytes ? std::move(bytes) : std::make_unique<SequentialView>(random_.get());
        reader_ = std::make_unique<AdifReader>(bytes_.get());
        // The header must be read first, as the object type, rate and layout taken below come from
        // it.
        if (!reader_->open()) {
            error_ = reader_->error();
            return false;
        }
        info_.container = ContainerKind::kAdif;
        info_.container_name = "ADIF";
        info_.object_type = reader_->object_type();
        if (std::string why = unsupported_object_type(info_.object_type, false); !why.empty()) {
            error_ = why;
            return false;
        }
        // Unlike ADTS, the layout is known from the header alone, so it is checked before any
        // audio is read.
        if (std::string why = unsupported_layout(reader_->channels(), reader_->has_lfe());
            !why.empty()) {
            error_ = why;
            return false;
        }
        info_.sampling_frequency_index = reader_->sampling_frequency_index();
        info_.sample_rate =
            static_cast<int>(kSamplingFrequencies[reader_->sampling_frequency_index()]);
        info_.channels = reader_->channels();
        // Zero says that the layout comes from a program configuration and not from the table, so
        // info_.channels holds the count.
        info_.channel_configuration = 0;
        return true;
    }

    Result next(AccessUnit* unit) override {
        const uint8_t* data = nullptr;
        size_t size = 0;
        const AdifReader::Result r = reader_->next(&data, &size);
        // Copied before the result is tested, so that a stream ending early is already marked when
        // kEnd is returned.
        cut_short_ = reader_->cut_short();
        if (r == AdifReader::Result::kEnd) return Result::kEnd;
        if (r == AdifReader::Result::kError) {
            error_ = reader_->error();
            return Result::kError;
        }
        return whole_unit(unit, data, size, &index_);
    }

    uint64_t skipped_bytes() const override { return reader_ ? reader_->skipped_bytes() : 0; }

  private:
    std::unique_ptr<RandomAccessSource> random_;
    std::unique_ptr<ByteSource> bytes_;
    std::unique_ptr<AdifReader> reader_;
    uint64_t index_ = 0;
};

// Needs random access, as the reader goes by file offsets, so a pipe has to be copied first. No
// totals are filled in, because the blocks are counted only as they are read.
class MatroskaMediaSource : public MediaSource {
  public:
    bool open(std::unique_ptr<RandomAccessSource> random) {
        random_ = std::move(random);
        // No track is named, so the reader takes the first AAC track of the file.
        if (!reader_.open(random_.get())) {
            error_ = reader_.error();
            return false;
        }
        info_.container = ContainerKind::kMatroska;
        info_.container_name = reader_.doc_type() == "webm" ? "WebM" : "Matroska";
        describe_config(reader_.config(), &info_);
        info_.audio_specific_config = reader_.config_bytes();
        return true;
    }

    Result next(AccessUnit* unit) override {
        const uint8_t* data = nullptr;
        size_t size = 0;
        const MatroskaReader::Result r = reader_.next(&data, &size);
        // Both states are taken over before any return, so they are right at the end and after an
        // error as well as after a unit.
        empty_units_ = reader_.empty_frames();
        cut_short_ = reader_.cut_short();
        if (r == MatroskaReader::Result::kEnd) return Result::kEnd;
        if (r == MatroskaReader::Result::kError) {
            error_ = reader_.error();
            return Result::kError;
        }
        return whole_unit(unit, data, size, &index_);
    }

    uint64_t skipped_bytes() const override { return reader_.skipped_bytes(); }

  private:
    // Declared before the reader, which borrows the source, so that the source is destroyed after
    // it.
    std::unique_ptr<RandomAccessSource> random_;
    MatroskaReader reader_;
    uint64_t index_ = 0;
};

// Works on a timeline of decoded samples in which unit i starts at i times kUnit. open() sets the
// part to keep, from start_ to end_, and next() cuts each unit to it, so priming and padding are
// decoded but not kept.
class Mp4MediaSource : public MediaSource {
  public:
    bool open(std::unique_ptr<RandomAccessSource> random, const MediaSourceOptions& options) {
        random_ = std::move(random);
        if (!reader_.open(random_.get())) {
            error_ = reader_.error();
            return false;
        }
        const Mp4Track& t = reader_.track();
        info_.container = ContainerKind::kMp4;
        info_.container_name = mp4_container_name(t.major_brand);
        describe_config(t.config, &info_);
        info_.audio_specific_config = t.config_bytes;
        info_.access_units = static_cast<int64_t>(t.sample_count);
        info_.access_unit_bytes = t.sample_bytes;
        cut_short_ = reader_.ends_inside_box();

        constexpr uint64_t kUnit = kSamplesPerAccessUnit;
        start_ = t.presentation_start;
        end_ = t.presentation_end;
        // Rounds the end up to a whole unit, but not beyond the units that exist. For a kUnit of
        // 1024, an end of 10000 becomes 10240 when at least 10 units are there.
        if (options.end_trim == EndTrim::kWholeAccessUnits && end_ > start_) {
            end_ = std::min(t.sample_count * kUnit, (end_ + kUnit - 1) / kUnit * kUnit);
        }
        info_.samples = static_cast<int64_t>(end_ - start_);
        info_.gapless_source = t.gapless_source;
        info_.priming = static_cast<int64_t>(start_);
        const uint64_t decoded = t.sample_count * kUnit;
        // What is decoded after end_ is padding. With 11 units of 1024 samples and an end of 10000
        // it is 11264 less 10000, or 1264.
        info_.padding = decoded > end_ ? static_cast<int64_t>(decoded - end_) : 0;
        // The first unit that is no longer needed, rounded up so that a unit kept in part is still
        // read. When nothing is to be kept it is 0, and next() ends at once.
        end_unit_ = end_ > start_ ? (end_ + kUnit - 1) / kUnit : 0;
        // One unit before the first one wanted primes the overlap-add.
        const uint64_t first = start_ / kUnit;
        // For a start of 2112 and a kUnit of 1024, first is 2 and reading begins at unit 1. A
        // start inside unit 0 has no unit before it, and the minimum keeps the seek within the
        // track.
        const uint64_t from = std::min<uint64_t>(first > 0 ? first - 1 : 0, t.sample_count);
        if (!reader_.seek(from)) {
            error_ = reader_.error();
            return false;
        }
        return true;
    }

    Result next(AccessUnit* unit) override {
        const uint8_t* data = nullptr;
        size_t size = 0;
        uint64_t index = 0;
        for (;;) {
            const Mp4Reader::Result r = reader_.next(&data, &size, &index);
            // Data missing at the end of the file is taken as an early end and not as an error, so
            // what was decoded stays usable.
            if (r == Mp4Reader::Result::kError && reader_.cut_short()) {
                const uint64_t at = reader_.position();
                // Counts only the units that were wanted: with end_unit_ at 10 and the reader at
                // 7, three are missing. A cut beyond the end of the kept part gives 0.
                missing_units_ = end_unit_ > at ? end_unit_ - at : 0;
                cut_short_ = true;
                return Result::kEnd;
            }
            if (r == Mp4Reader::Result::kError) {
                error_ = reader_.error();
                return Result::kError;
            }
            // Tested before the size, so empty units in the unused tail are not counted.
            if (r == Mp4Reader::Result::kEnd || index >= end_unit_) return Result::kEnd;
            if (size > 0) break;
            ++empty_units_;
        }
        constexpr uint64_t kUnit = kSamplesPerAccessUnit;
        // The place comes from the reader's index and not from a count of deliveries, so an empty
        // unit that is passed over still takes up its time.
        const uint64_t at = index * kUnit;
        // With start_ 2112 and a kUnit of 1024, unit 1 gives a trim of 1024 and keeps nothing, so
        // it only primes the decoder. Unit 2 begins at 2048, trims 64 and keeps 960.
        const uint64_t trim = start_ > at ? std::min(start_ - at, kUnit) : 0;
        // Cuts the last unit: with end_ at 10000, unit 9 begins at 9216 and stop is 784.
        const uint64_t stop = end_ > at ? std::min(end_ - at, kUnit) : 0;
        unit->data = data;
        unit->size = size;
        unit->index = index;
        unit->trim_start = static_cast<int>(trim);
        unit->keep = stop > trim ? static_cast<int>(stop - trim) : 0;
        return Result::kUnit;
    }

  private:
    std::unique_ptr<RandomAccessSource> random_;
    Mp4Reader reader_;
    uint64_t start_ = 0, end_ = 0, end_unit_ = 0;
};

// Chooses the source class from the first bytes and hands it the file. Once a format is recognised
// its failure is final, and *error then gives that reader's reason. The text is copied out before
// the failed source is destroyed.
std::unique_ptr<MediaSource> open_random(std::unique_ptr<RandomAccessSource> random,
                                         const MediaSourceOptions& options, std::string* error) {
    if (random->size() == 0) {
        *error = "empty file";
        return nullptr;
    }
    // Starts as zeros and may be filled only in part by a short file, so the tests below get n and
    // not the size of the array.
    uint8_t head[kSniffBytes] = {};
    const size_t n = static_cast<size_t>(std::min<uint64_t>(random->size(), kSniffBytes));
    if (!random->read_at(0, head, n)) {
        *error = std::strerror(errno != 0 ? errno : EIO);
        return nullptr;
    }
    if (looks_like_mp4(head, n)) {
        auto source = std::make_unique<Mp4MediaSource>();
        if (!source->open(std::move(random), options)) {
            *error = source->error();
            return nullptr;
        }
        return source;
    }
    if (looks_like_matroska(head, n)) {
        auto source = std::make_unique<MatroskaMediaSource>();
        if (!source->open(std::move(random))) {
            *error = source->error();
            return nullptr;
        }
        return source;
    }
    // The null second argument makes the source read the file through its own SequentialView.
    if (looks_like_adif(head, n)) {
        auto source = std::make_unique<AdifMediaSource>();
        if (!source->open(std::move(random), nullptr)) {
            *error = source->error();
            return nullptr;
        }
        return source;
    }
    if (looks_like_loas(head, n)) {
        auto source = std::make_unique<LoasMediaSource>();
        if (!source->open(std::move(random), nullptr)) {
            *error = source->error();
            return nullptr;
        }
        return source;
    }
    // Taken when no test above matched. The framer then looks for frames itself, and its failure
    // gives the message that the input is of no known kind.
    auto source = std::make_unique<AdtsMediaSource>();
    if (!source->open(std::move(random), nullptr, options)) {
        *error = no_adts_message(*source, head, n);
        return nullptr;
    }
    return source;
}

// Copies a pipe into an anonymous temporary file, prefix first.
std::unique_ptr<RandomAccessSource> spool(int fd, const std::vector<uint8_t>& prefix,
                                          std::string* error) {
    // The file has no name to clean up and vanishes when it is closed, by the failure paths here
    // or by FileRandomSource.
    std::FILE* temp = std::tmpfile();
    if (temp == nullptr) {
        *error =
            std::string("cannot make a temporary file for the MP4 input: ") + std::strerror(errno);
        return nullptr;
    }
    // Starts with the sniffed bytes, which have left the pipe and cannot be read from it again.
    uint64_t total = prefix.size();
    bool ok = std::fwrite(prefix.data(), 1, prefix.size(), temp) == prefix.size();
    std::vector<uint8_t> chunk(1 << 16);
    FdSource in(fd);
    while (ok) {
        const long n = in.read(chunk.data(), chunk.size());
        if (n < 0) {
            *error = std::strerror(errno);
            std::fclose(temp);
            return nullptr;
        }
        if (n == 0) break;
        // A short write, as on a full disk, ends the loop and is reported below.
        ok = std::fwrite(chunk.data(), 1, static_cast<size_t>(n), temp) == static_cast<size_t>(n);
        total += static_cast<uint64_t>(n);
    }
    // The data is read back through the descriptor, which does not see what is still in the
    // stream's buffer, so it must be flushed first.
    if (!ok || std::fflush(temp) != 0) {
        *error =
            std::string("cannot buffer the MP4 input in a temporary file: ") + std::strerror(errno);
        std::fclose(temp);
        return nullptr;
    }
    // Passing temp makes the source close the stream, and the descriptor with it.
    return std::make_unique<FileRandomSource>(fileno(temp), true, 0, total, temp);
}

}  // namespace

// The call has two arguments and so goes to the probe's overload, not back to this function.
bool may_be_frame(const AccessUnit& unit) {
    return vellaac::may_be_frame(unit.data, unit.size);
}

std::unique_ptr<MediaSource> open_media_source(const std::string& path,
                                               const MediaSourceOptions& options,
                                               std::string* error) {
    try {
        const bool from_stdin = path == "-";
        int fd = STDIN_FILENO;
        if (!from_stdin) {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | kBinary);
            if (fd < 0) {
                // Saved at once, because stat() below may overwrite errno.
                int code = errno;
                // Windows refuses to open a directory at all.
                struct stat st {};
                if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) code = EISDIR;
                *error = std::strerror(code);
                return nullptr;
            }
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            *error = std::strerror(errno);
            if (!from_stdin) ::close(fd);
            return nullptr;
        }
        // Opening a directory for reading succeeds on POSIX systems, so it is refused here with a
        // clear reason before any read fails.
        if (S_ISDIR(st.st_mode)) {
            *error = std::strerror(EISDIR);
            if (!from_stdin) ::close(fd);
            return nullptr;
        }
        if (S_ISREG(st.st_mode)) {
            uint64_t base = 0;
            if (from_stdin) {
                // Standard input redirected from a file may have been read in part, and the audio
                // is taken to start at the present position. A failed lseek() gives -1, and base
                // stays 0.
                const off_t at = ::lseek(fd, 0, SEEK_CUR);
                base = at > 0 ? static_cast<uint64_t>(at) : 0;
            }
            const uint64_t size = static_cast<uint64_t>(st.st_size);
            // An offset at or past the end gives size 0, which open_random() reports as an empty
            // file. The source closes the descriptor unless it is standard input.
            return open_random(std::make_unique<FileRandomSource>(fd, !from_stdin, base,
                                                                  size > base ? size - base : 0),
                               options, error);
        }

        // A pipe or device: look at its first bytes, then go on reading them.
        struct Closer {
            // Closes the descriptor on each way out until owns is cleared, which happens once a
            // stream is to take it over.
            int fd;
            bool owns;
            ~Closer() {
                if (owns) ::close(fd);
            }
        } closer{fd, !from_stdin};
        std::vector<uint8_t> head(kSniffBytes);
        size_t have = 0;
        FdSource in(fd);
        // A pipe may return a few bytes at a time, so this goes on until the head is full or the
        // input ends. Too short a head could miss a format.
        while (have < head.size()) {
            const long n = in.read(head.data() + have, head.size() - have);
            if (n < 0) {
                *error = std::strerror(errno);
                return nullptr;
            }
            if (n == 0) break;
            have += static_cast<size_t>(n);
        }
        head.resize(have);
        if (have == 0) {
            *error = "empty input";
            return nullptr;
        }
        // These two readers jump to offsets, which a pipe cannot do, so the input is copied whole
        // first. The pipe is spent after that, and closer closes it on return.
        if (looks_like_mp4(head.data(), have) || looks_like_matroska(head.data(), have)) {
            std::unique_ptr<RandomAccessSource> random = spool(fd, head, error);
            if (!random) return nullptr;
            return open_random(std::move(random), options, error);
        }
        // The descriptor passes to the stream, which reads it to the end.
        closer.owns = false;
        struct OwningFdSource : PrefixedFdSource {
            // fd_ is kept here as well, since the base class holds its own privately. Standard
            // input comes with owns false and is left open.
            OwningFdSource(std::vector<uint8_t> prefix, int fd, bool owns)
                : PrefixedFdSource(std::move(prefix), fd), fd_(fd), owns_(owns) {}
            ~OwningFdSource() override {
                if (owns_) ::close(fd_);
            }

          private:
            int fd_;
            bool owns_;
        };
        // The same order as in open_random(), so a stream is recognised alike from a pipe and from
        // a file. A null first argument tells the source that there is no random access.
        if (looks_like_adif(head.data(), have)) {
            auto adif = std::make_unique<AdifMediaSource>();
            if (!adif->open(nullptr, std::make_unique<OwningFdSource>(head, fd, !from_stdin))) {
                *error = adif->error();
                return nullptr;
            }
            return adif;
        }
        if (looks_like_loas(head.data(), have)) {
            auto loas = std::make_unique<LoasMediaSource>();
            if (!loas->open(nullptr, std::make_unique<OwningFdSource>(head, fd, !from_stdin))) {
                *error = loas->error();
                return nullptr;
            }
            return loas;
        }
        // Without random access count_adts_frames has no effect, so the totals in info_ are not
        // filled in for a pipe.
        auto source = std::make_unique<AdtsMediaSource>();
        if (!source->open(nullptr, std::make_unique<OwningFdSource>(head, fd, !from_stdin),
                          options)) {
            *error = no_adts_message(*source, head.data(), head.size());
            return nullptr;
        }
        return source;
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        return nullptr;
    }
}

// Takes the same path as a regular file, so the choice of format and the messages are the same.
std::unique_ptr<MediaSource> open_media_source_from_memory(const uint8_t* data, size_t size,
                                                           const MediaSourceOptions& options,
                                                           std::string* error) {
    try {
        return open_random(std::make_unique<MemoryRandomSource>(data, size), options, error);
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        return nullptr;
    }
}

}  // namespace vellaac
