/*
 * Turns a path, descriptor, stream, random-access source or memory block into a MediaSource that
 * delivers AAC access units one at a time. The openers lead to read_front(), which passes over
 * leading ID3v2 tags and keeps the head of what follows; open_stream() sniffs that head and builds
 * the source class for the format, first copying a pipe to a temporary file where the format is
 * read by offset. A class's open() fills info_, and next() then hands out units, so a source
 * reaches the caller only once open() has succeeded. Readers borrow raw pointers to bytes that
 * their source owns, so owners are declared before borrowers and outlive them.
 */
#include "containers/media_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "containers/adif_reader.h"
#include "containers/adts_framer.h"
#include "containers/caf_reader.h"
#include "containers/flv_reader.h"
#include "containers/format_sniffer.h"
#include "containers/id3_tag.h"
#include "containers/latm_reader.h"
#include "containers/matroska_reader.h"
#include "containers/mp4_reader.h"
#include "containers/ts_reader.h"
#include "decoder/frame_probe.h"
#include "decoder/sampling_frequencies.h"

#if defined(_WIN32)
#include <io.h>
#if !defined(O_CLOEXEC)
// Windows has no O_CLOEXEC; O_NOINHERIT likewise keeps child processes from inheriting the
// descriptor, so the open() call below needs no platform branch.
#define O_CLOEXEC O_NOINHERIT
#endif
#endif

namespace vellaac {

namespace {

// Delivers a unit that plays whole: every sample it decodes to is kept.
MediaSource::Result whole_unit(AccessUnit* unit, const uint8_t* data, size_t size,
                               uint64_t* index) {
    *unit = AccessUnit{data, size, (*index)++, 0, kSamplesPerAccessUnit};
    // The post-increment numbers units from 0 in order of delivery, so an empty unit that a caller
    // passes over before coming here takes no number.
    return MediaSource::Result::kUnit;
}

#if defined(O_BINARY)
// Without this flag Windows opens files in text mode, which translates line endings and would
// alter the audio bytes.
constexpr int kBinary = O_BINARY;
#else
// Where there is no text mode, 0 adds nothing to the open flags.
constexpr int kBinary = 0;
#endif

// A file descriptor read at offsets from base; closes the descriptor (or the
// temporary file holding it) when owned.
class FileRandomSource : public RandomAccessSource {
  public:
    // Offsets given to read_at() count from base, and size is the length from base on, not the
    // length of the whole file. With temp, fd must be the descriptor inside that stdio file.
    FileRandomSource(int fd, bool owns, uint64_t base, uint64_t size, std::FILE* temp = nullptr)
        : fd_(fd), owns_(owns), base_(base), size_(size), temp_(temp) {}
    ~FileRandomSource() override {
        if (temp_ != nullptr) {
            // fclose() also closes the descriptor under the stdio file, so fd_ must not be closed
            // as well, even though owns_ is true for a temporary file.
            std::fclose(temp_);
        } else if (owns_) {
            ::close(fd_);
        }
    }
    FileRandomSource(const FileRandomSource&) = delete;
    FileRandomSource& operator=(const FileRandomSource&) = delete;

    uint64_t size() const override { return size_; }
    bool read_at(uint64_t offset, uint8_t* dst, size_t size) override {
        // Comparing with size_ - offset avoids the overflow that offset + size could have. With
        // size_ 100, offset 90 and size 20, 20 > 10 refuses the read. A refusal here leaves errno
        // as it was, which SequentialView allows for.
        if (offset > size_ || size > size_ - offset) return false;
        uint64_t at = base_ + offset;
        // One call may return fewer bytes than asked, so the loop goes on until dst is full. A
        // size of 0 succeeds without touching the descriptor.
        while (size > 0) {
#if defined(_WIN32)
            // There is no pread() here, so each pass seeks first. This moves the descriptor's own
            // position, which pread() in the other branch leaves alone.
            if (_lseeki64(fd_, static_cast<__int64>(at), SEEK_SET) < 0) return false;
            // _read() takes an unsigned count and returns an int, so a pass is held to 1 GiB and
            // the loop fetches the rest.
            const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
            const int n = ::_read(fd_, dst, chunk);
#else
            const ssize_t n = ::pread(fd_, dst, size, static_cast<off_t>(at));
#endif
            // A signal interrupted the call before any byte arrived; nothing has advanced, so the
            // same read is simply repeated.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // End of file is not an error to the system and sets no errno, yet the range was
                // checked against the size taken at opening. Callers build their message from
                // errno, so it needs a value.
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
        // pos_ advances only by bytes really read and never beyond the size, so this cannot wrap;
        // at the end it is 0 and the read reports end of stream.
        const uint64_t left = source_->size() - pos_;
        size_t n = size < left ? size : static_cast<size_t>(left);
        // The cap of 1 MiB keeps the count within a long on every platform. Callers must accept
        // short reads, as from any ByteSource.
        if (n > (1u << 20)) n = 1u << 20;
        if (n == 0) return 0;
        if (!source_->read_at(pos_, dst, n)) {
            // Not every random-access source sets errno when it fails, a range refusal for
            // instance. A value of 0 would read as success in the message, so it becomes a plain
            // I/O error.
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

// A source over a Reader that reads the stream once, in order, from a
// ByteSource: a pipe's bytes, or a file's through a sequential view.
template <class Reader>
class InOrderMediaSource : public MediaSource {
  protected:
    // Makes reader_ (of bytes_ and args) over bytes, or over random read
    // from its start when bytes is null.
    template <class... Args>
    void read_in_order(std::unique_ptr<RandomAccessSource> random,
                       std::unique_ptr<ByteSource> bytes, Args&&... args) {
        // The order matters: the view takes its pointer from random_, and the reader from bytes_,
        // so each must be in its member before the next is made. Moving a unique_ptr does not move
        // the object, so those pointers stay good.
        random_ = std::move(random);
        bytes_ = bytes ? std::move(bytes) : std::make_unique<SequentialView>(random_.get());
        reader_ = std::make_unique<Reader>(bytes_.get(), std::forward<Args>(args)...);
    }

  private:
    std::unique_ptr<RandomAccessSource> random_;
    std::unique_ptr<ByteSource> bytes_;

  protected:
    // After what it reads, so that it goes first.
    std::unique_ptr<Reader> reader_;
};

// The bytes of a random-access source from an offset on: what follows the
// ID3v2 tags in front of a stream.
class OffsetRandomSource : public RandomAccessSource {
  public:
    // inner_ is declared before offset_, so it is already filled when the offset is held to its
    // size. The parameter inner is empty by then. The clamp keeps size() from wrapping below zero.
    OffsetRandomSource(std::unique_ptr<RandomAccessSource> inner, uint64_t offset)
        : inner_(std::move(inner)), offset_(std::min(offset, inner_->size())) {}
    uint64_t size() const override { return inner_->size() - offset_; }
    bool read_at(uint64_t offset, uint8_t* dst, size_t size) override {
        // Only the start is checked here, which keeps offset_ + offset within the inner source. A
        // read that begins inside but runs past the end is left to the inner source's own range
        // check.
        if (offset > this->size()) return false;
        return inner_->read_at(offset_ + offset, dst, size);
    }

  private:
    std::unique_ptr<RandomAccessSource> inner_;
    uint64_t offset_;
};

// A file descriptor read in order, closed at the end when owned.
class OwnedFdSource : public FdSource {
  public:
    // The descriptor is kept here as well as in the base class, so that the destructor can close
    // it when it is owned. Standard input is passed with owns false and stays open.
    OwnedFdSource(int fd, bool owns) : FdSource(fd), fd_(fd), owns_(owns) {}
    ~OwnedFdSource() override {
        if (owns_) ::close(fd_);
    }
    OwnedFdSource(const OwnedFdSource&) = delete;
    OwnedFdSource& operator=(const OwnedFdSource&) = delete;

  private:
    int fd_;
    bool owns_;
};

// Replays the bytes read to recognise a stream's content, then reads on from
// the stream (borrowed, or owned when given so).
class PrefixedSource : public ByteSource {
  public:
    PrefixedSource(std::vector<uint8_t> prefix, ByteSource* inner,
                   std::unique_ptr<ByteSource> owned = nullptr)
        : prefix_(std::move(prefix)), inner_(inner), owned_(std::move(owned)) {}
    long read(uint8_t* dst, size_t size) override {
        if (used_ < prefix_.size()) {
            // A read that reaches the end of the prefix stops there instead of going on into the
            // stream: with 10 bytes left and 100 asked for, it returns 10. The next call reads the
            // stream.
            const size_t n = std::min(size, prefix_.size() - used_);
            std::memcpy(dst, prefix_.data() + used_, n);
            used_ += n;
            return static_cast<long>(n);
        }
        return inner_->read(dst, size);
    }
    // The replayed bytes not read yet.
    std::vector<uint8_t> rest_of_prefix() const {
        // When the prefix has been used up this is empty, and the stream itself then stands just
        // after the last byte delivered.
        return {prefix_.begin() + static_cast<std::ptrdiff_t>(used_), prefix_.end()};
    }

  private:
    std::vector<uint8_t> prefix_;
    size_t used_ = 0;
    // Always the stream to read from, whether borrowed or held by owned_ below, which serves only
    // to keep it alive.
    ByteSource* inner_;
    std::unique_ptr<ByteSource> owned_;
};

// Lends a reader's bytes (and runs) to a media source that owns what it
// reads.
class BorrowedBytes : public ByteRuns {
  public:
    BorrowedBytes(ByteSource* bytes, ByteRuns* runs) : bytes_(bytes), runs_(runs) {}
    long read(uint8_t* dst, size_t size) override { return bytes_->read(dst, size); }
    // Without runs there is a single run, so the answer is that no other follows.
    bool next_run() override { return runs_ != nullptr && runs_->next_run(); }

  private:
    ByteSource* bytes_;
    ByteRuns* runs_;
};

// Reads up to size bytes, as many as the stream has.
bool read_up_to(ByteSource* bytes, size_t size, std::vector<uint8_t>* out, std::string* error) {
    // Bytes already in out count towards size, so a partly filled head is topped up rather than
    // replaced. out must not hold more than size on entry.
    size_t have = out->size();
    out->resize(size);
    while (have < size) {
        const long n = bytes->read(out->data() + have, size - have);
        if (n < 0) {
            *error = std::strerror(errno);
            return false;
        }
        // The stream ended early; that is no error here, and the caller sees it from the shorter
        // vector.
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    // Drops the zero bytes that the resize above added beyond what was read, which would otherwise
    // be sniffed as content.
    out->resize(have);
    return true;
}

// The front of a stream: the ID3v2 tags it may begin with, and the head of
// what follows them.
struct Front {
    uint64_t tag_bytes = 0;
    bool tagged = false;  // it begins with an ID3v2 tag
    Id3TagFacts tags;     // what the tags announce
    std::vector<uint8_t> head;
};

// Reads the front of bytes, leaving it just after front->head.  Tags larger
// than what is left of limit bytes are taken for damaged bytes, not tags.
bool read_front(ByteSource* bytes, uint64_t limit, Front* front, std::string* error) {
    // The head is filled before looking for a tag, because a tag is recognised and measured from
    // its first bytes. A short stream gives a short head.
    if (!read_up_to(bytes, kSniffBytes, &front->head, error)) return false;
    for (;;) {
        const uint64_t tag = id3v2_tag_bytes(front->head.data(), front->head.size());
        // The subtraction cannot wrap, since each tag counted so far fitted in what was left. With
        // a limit of 1000 and 300 bytes of tags counted, a further tag that claims 800 exceeds the
        // 700 left and is kept as content.
        if (tag == 0 || tag > limit - front->tag_bytes) break;
        front->tagged = true;
        // A tag may end inside the head or far beyond it. Reading it through the prefix covers
        // both: the head's bytes go first, then the stream's.
        PrefixedSource rest(std::move(front->head), bytes);
        Id3TagFacts facts;
        if (!read_id3v2_tag(&rest, tag, &facts)) {
            *error = std::strerror(errno);
            return false;
        }
        // Facts are kept only from a tag that announces encryption, so that a later plain tag does
        // not wipe out what an earlier one said.
        if (facts.sample_aes) front->tags = facts;
        front->tag_bytes += tag;
        // Bytes of the old head behind the tag begin the new head; the read that follows fills it
        // up again. The loop then looks for another tag directly after this one.
        front->head = rest.rest_of_prefix();
        if (!read_up_to(bytes, kSniffBytes, &front->head, error)) return false;
    }
    return true;
}

// id_syn_ele of a program_config_element (ISO/IEC 14496-3 4.4.2.1).
constexpr int kProgramConfigElementId = 5;

// Plays a raw ADTS stream, and also the ADTS payload of an MPEG-TS file on behalf of
// TsMediaSource. The first frame is read in open() to describe the stream and is kept in pending_,
// so that the first next() delivers it and does not lose it.
class AdtsMediaSource : public MediaSource {
  public:
    // random may be null (a pipe): then bytes reads the stream and nothing is
    // counted up front.  With runs (bytes in runs, of an MPEG-TS stream), a
    // framer frames each run, so that a frame that one ends inside is
    // dropped.
    bool open(std::unique_ptr<RandomAccessSource> random, std::unique_ptr<ByteSource> bytes,
              const MediaSourceOptions& options, ByteRuns* runs = nullptr) {
        // With random given and bytes null, a sequential view over the file feeds the framer. The
        // framer borrows bytes_, so that member must be set before the framer is made.
        random_ = std::move(random);
        bytes_ = bytes ? std::move(bytes) : std::make_unique<SequentialView>(random_.get());
        runs_ = runs;
        framer_ = std::make_unique<AdtsFramer>(bytes_.get());
        const AdtsFramer::Result r = next_frame(&pending_);
        if (r == AdtsFramer::Result::kError) return fail(std::strerror(framer_->read_error()));
        if (r == AdtsFramer::Result::kEnd) {
            // Tells a stream with no frame at all from one whose frames cannot be decoded.
            // no_adts_message() and TsMediaSource word their errors by it.
            no_frames_ = true;
            return fail(std::string("no ADTS frame found, nor the header of another format read "
                                    "here: not an AAC file (") +
                        kReadFormats + " are read)");
        }
        have_pending_ = true;

        const AdtsHeader& h = pending_.header;
        info_.container = ContainerKind::kAdts;
        info_.container_name = "ADTS";
        // The ADTS profile field holds the audio object type less one: AAC LC has profile 1 and
        // object type 2.
        info_.object_type = h.profile + 1;
        if (std::string why = unsupported_object_type(info_.object_type, false); !why.empty()) {
            return fail(why);
        }
        // This must come before the table lookup below, which uses the index unchecked.
        if (h.sampling_frequency_index >= kDecodableSamplingFrequencies) {
            return fail("sampling frequency index " + std::to_string(h.sampling_frequency_index) +
                        " is not supported");
        }
        info_.sampling_frequency_index = h.sampling_frequency_index;
        info_.sample_rate = static_cast<int>(kSamplingFrequencies[h.sampling_frequency_index]);
        info_.channel_configuration = h.channel_configuration;
        info_.channels = channels_for_configuration(h.channel_configuration);
        // The first three bits of a raw data block name its first element: a first byte of 0xA0
        // gives 0xA0 >> 5 = 5, a program configuration. The size test comes first, since an empty
        // unit has no byte to look at.
        if (h.channel_configuration == 0 && pending_.access_unit_size > 0 &&
            (pending_.access_unit[0] >> 5) == kProgramConfigElementId) {
            // The layout travels in the frames; a program configuration at
            // the front of the first one names it (ffmpeg writes 2.1 so).
            int channels = 0;
            bool has_lfe = false;
            // Parsing begins at bit 3, just after the three bits examined above. A configuration
            // that cannot be parsed is not refused here; only a layout that was read and is
            // unsupported ends the opening.
            if (parse_program_config_channels(pending_.access_unit, pending_.access_unit_size, 3,
                                              &channels, &has_lfe)) {
                if (std::string why = unsupported_layout(channels, has_lfe); !why.empty()) {
                    return fail(why);
                }
            }
        }
        // Each output buffer of the decoder has the channels of the stream's
        // type, so the first frame's channels are found up front.
        if (h.channel_configuration == 0) info_.channels = framer_->block_channels(pending_);

        if (random_ && options.count_adts_frames) {
            // Counting runs over a view and framer of its own. Reads by offset share no position,
            // so the framer that holds the pending frame stays where it is. This reads the whole
            // file once before playback, hence the option.
            SequentialView view(random_.get());
            auto counter = std::make_unique<AdtsFramer>(&view);
            AdtsFrame frame;
            uint64_t bytes_total = 0;
            AdtsFramer::Result c;
            while ((c = counter->next(&frame)) == AdtsFramer::Result::kFrame) {
                bytes_total += frame.access_unit_size;
            }
            if (c == AdtsFramer::Result::kError) {
                return fail(std::strerror(counter->read_error()));
            }
            // The total comes from the framer's own unit count, while the byte sum covers just the
            // units' payload without the ADTS headers.
            const uint64_t units = counter->unit_count();
            info_.access_units = static_cast<int64_t>(units);
            info_.samples = static_cast<int64_t>(units * kSamplesPerAccessUnit);
            info_.access_unit_bytes = bytes_total;
        }
        return true;
    }

    Result next(AccessUnit* unit) override {
        // The step clause runs after an empty unit has been counted and marks it as used, so that
        // the next pass fetches a new frame. Leaving by break skips that clause, which is why the
        // flag is cleared again below the loop.
        for (;; have_pending_ = false) {
            if (!have_pending_) {
                const AdtsFramer::Result r = next_frame(&pending_);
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
        const Result r = whole_unit(unit, pending_.access_unit, pending_.access_unit_size, &index_);
        // whole_unit() builds a fresh AccessUnit, so the damage mark has to be set after it or it
        // would be overwritten.
        unit->damaged = pending_.damaged;
        return r;
    }

    uint64_t skipped_bytes() const override {
        // The count of earlier runs plus that of the framer in use. Before open() has made a
        // framer, that part is 0.
        return runs_skipped_ + (framer_ ? framer_->skipped_bytes() : 0);
    }
    // Whether open() failed because the stream holds no ADTS frame at all.
    bool found_no_frames() const { return no_frames_; }

  private:
    bool fail(const std::string& message) {
        error_ = message;
        return false;
    }
    // The framer's next frame; at the end of a run, the first of the next.
    AdtsFramer::Result next_frame(AdtsFrame* frame) {
        for (;;) {
            const AdtsFramer::Result r = framer_->next(frame);
            // Asked before the framer may be replaced, because the verdict on the CRCs belongs to
            // this framer and goes with it.
            if (r == AdtsFramer::Result::kEnd) note_crcs_ignored();
            // Frames and errors go straight back. An end is passed on only where no run follows;
            // otherwise the loop tries the next run, so runs without a single frame are stepped
            // over.
            if (r != AdtsFramer::Result::kEnd || runs_ == nullptr || !runs_->next_run()) return r;
            // The old framer's count must be saved before the framer is destroyed. A new framer
            // also starts without the unfinished bytes of the last run, so a frame cannot be
            // joined across a gap.
            runs_skipped_ += framer_->skipped_bytes();
            framer_ = std::make_unique<AdtsFramer>(bytes_.get());
        }
    }

    // Warns once that the stream's CRCs were given up.
    void note_crcs_ignored() {
        // Each run's framer judges the CRCs afresh, so the flag keeps a stream of many runs from
        // repeating the warning.
        if (crcs_ignored_ || !framer_->crc_ignored()) return;
        crcs_ignored_ = true;
        warnings_.push_back("the CRCs of its ADTS frames do not match them (the first " +
                            std::to_string(kCrcVerdictFrames) +
                            " all fail, as when a writer leaves them 0): they are ignored");
    }

    // Declared in the order of ownership: framer_ reads bytes_, which may read random_, and
    // members are destroyed from last to first.
    std::unique_ptr<RandomAccessSource> random_;
    std::unique_ptr<ByteSource> bytes_;
    ByteRuns* runs_ = nullptr;
    bool crcs_ignored_ = false;
    uint64_t runs_skipped_ = 0;  // by the framers of the runs before
    std::unique_ptr<AdtsFramer> framer_;
    AdtsFrame pending_{};
    bool have_pending_ = false;
    bool no_frames_ = false;
    uint64_t index_ = 0;
};

// The message for a stream without ADTS frames: what it is, when its front
// says.
std::string no_adts_message(const AdtsMediaSource& source, const Front& front) {
    // Frames were found but refused, or a read failed: the source's own message is then more exact
    // than a guess from the tag.
    if (!source.found_no_frames()) return source.error();
    if (front.tagged) {
        return other_format_message(
            {"an MP3 file (or other audio behind an ID3 tag, without ADTS frames)", false});
    }
    return source.error();
}

// Maps the file's major brand to a display name. Brands are four characters padded with spaces, so
// the comparisons include the padding.
std::string mp4_container_name(const std::string& brand) {
    // The padding is cut off for display: "M4A " becomes "MP4 (M4A)".
    if (brand == "M4A " || brand == "M4B " || brand == "M4P " || brand == "M4V ") {
        return "MP4 (" + brand.substr(0, 3) + ")";
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "3gp4" and "3gp6" both give 3GP.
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
    info->sample_rate = static_cast<int>(c.sampling_frequency);
    info->sampling_frequency_index = sampling_frequency_index_for_rate(c.sampling_frequency);
    // The rate after SBR is given only when SBR is signalled; otherwise it is 0. sample_rate above
    // stays the rate of the AAC core in both cases.
    info->sbr_sample_rate = c.sbr ? static_cast<int>(c.extension_sampling_frequency) : 0;
    info->channels = c.channels;
    info->channel_configuration = c.channel_configuration;
    if (c.from_sample_entry) {
        info->warning =
            "no AudioSpecificConfig; decoding as AAC LC at the rate and channels of the sample "
            "entry";
    }
    // There is one warning field, so when both conditions hold this text replaces the one about
    // the sample entry.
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
class LoasMediaSource : public InOrderMediaSource<LatmReader> {
  public:
    bool open(std::unique_ptr<RandomAccessSource> random, std::unique_ptr<ByteSource> bytes) {
        read_in_order(std::move(random), std::move(bytes));
        // Reading up to the first complete access unit also makes the reader meet a usable
        // configuration, which config() returns below.
        const LatmReader::Result r = reader_->next(&pending_, &pending_size_);
        if (r == LatmReader::Result::kError) {
            error_ = std::strerror(reader_->read_error());
            return false;
        }
        if (r == LatmReader::Result::kEnd) {
            error_ = "LOAS stream without a complete access unit and its configuration";
            // Elements that were refused explain why no unit came out, so the first reason and its
            // position are added to the message.
            if (reader_->refused_elements() > 0) {
                error_ += ": " + reader_->first_refusal() + " (" +
                          std::to_string(reader_->refused_elements()) +
                          " elements refused, the first at byte " +
                          std::to_string(reader_->first_refusal_offset()) + ")";
            }
            return false;
        }
        have_pending_ = true;
        empty_units_ = reader_->empty_units();
        info_.container = ContainerKind::kLoas;
        info_.container_name = "LOAS/LATM";
        // A copy, because the reader's configuration can change as the stream goes on, and next()
        // compares each later one with this.
        first_ = reader_->config();
        describe_config(first_, &info_);
        return true;
    }

    Result next(AccessUnit* unit) override {
        // Once stopped, the reader is not asked again. It could still deliver units at the new
        // rate, and the final warnings would be added twice.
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
        have_pending_ = false;
        // This is the configuration of the unit just read. The unit kept by open() is compared
        // with itself and passes.
        const AudioSpecificConfig& c = reader_->config();
        // The unit that brings the new rate is not delivered: the stream stops before it, and
        // position() counts only units already handed out.
        if (c.sampling_frequency != first_.sampling_frequency) {
            warnings_.push_back("the sampling rate changes from " +
                                std::to_string(first_.sampling_frequency) + " Hz to " +
                                std::to_string(c.sampling_frequency) + " Hz at byte " +
                                std::to_string(reader_->element_offset()) + ", " + position() +
                                ": the output ends there");
            return stop();
        }
        // Reported once, at the first change. Later changes, even back to the first layout, are
        // played without another warning.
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
        // Set before anything else so that next() cannot come here twice; the warnings below are
        // totals for the whole stream and are final only now.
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
        // With 1024-sample units at 48000 Hz, 375 delivered units give 375 * 1024 / 48000, printed
        // as "8.000". The first configuration's rate is used because it governs all the output so
        // far.
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f",
                      static_cast<double>(index_) * kSamplesPerAccessUnit /
                          static_cast<double>(first_.sampling_frequency));
        return "after " + std::to_string(index_) + " access units (" + seconds + " s)";
    }

    AudioSpecificConfig first_;
    const uint8_t* pending_ = nullptr;
    size_t pending_size_ = 0;
    bool have_pending_ = false;
    bool stopped_ = false;
    bool channels_changed_ = false;
    uint64_t index_ = 0;
};

// An ADIF file: its header, then raw data blocks measured one by one.
class AdifMediaSource : public InOrderMediaSource<AdifReader> {
  public:
    bool open(std::unique_ptr<RandomAccessSource> random, std::unique_ptr<ByteSource> bytes) {
        read_in_order(std::move(random), std::move(bytes));
        // The reader takes in the ADIF header here; object type, layout and rate index are valid
        // only after it succeeds.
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
        // The header describes the layout itself, so the layout is checked directly rather than
        // through a channel configuration number.
        if (std::string why = unsupported_layout(reader_->channels(), reader_->has_lfe());
            !why.empty()) {
            error_ = why;
            return false;
        }
        info_.sampling_frequency_index = reader_->sampling_frequency_index();
        info_.sample_rate =
            static_cast<int>(kSamplingFrequencies[reader_->sampling_frequency_index()]);
        info_.channels = reader_->channels();
        // Zero is AAC's value for a layout given by a program configuration rather than by a
        // number.
        info_.channel_configuration = 0;
        return true;
    }

    Result next(AccessUnit* unit) override {
        const uint8_t* data = nullptr;
        size_t size = 0;
        const AdifReader::Result r = reader_->next(&data, &size);
        // Taken over before the result is examined, so that an end and an error also leave the
        // flag up to date.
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
    uint64_t index_ = 0;
};

// Plays the chosen AAC track of a Matroska or WebM file. The reader delivers frames in file order,
// so units are numbered as they come and each plays whole; no length is filled in at opening.
class MatroskaMediaSource : public MediaSource {
  public:
    bool open(std::unique_ptr<RandomAccessSource> random, const MediaSourceOptions& options) {
        random_ = std::move(random);
        // The reader keeps the bare pointer, so random_ must hold the source before this call and
        // for as long as the reader is used.
        if (!reader_.open(random_.get(), options.track)) {
            error_ = reader_.error();
            return false;
        }
        info_.container = ContainerKind::kMatroska;
        info_.container_name = reader_.doc_type() == "webm" ? "WebM" : "Matroska";
        describe_config(reader_.config(), &info_);
        info_.tracks = reader_.tracks();
        info_.track = reader_.chosen_track();
        info_.audio_specific_config = reader_.config_bytes();
        return true;
    }

    Result next(AccessUnit* unit) override {
        const uint8_t* data = nullptr;
        size_t size = 0;
        const MatroskaReader::Result r = reader_.next(&data, &size);
        // Both figures are the reader's running totals, so they are copied and not added up. They
        // are refreshed before the result is examined because the end of the file may have changed
        // them.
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
    std::unique_ptr<RandomAccessSource> random_;
    // Declared after random_, from which it reads, so that it is destroyed first.
    MatroskaReader reader_;
    uint64_t index_ = 0;
};

// A source of the units of a Reader (an Mp4Reader or a CafReader: indexed
// units, which a file cut short may lack) that presents part of the decoded
// timeline, in output samples of the core from the first access unit's
// first one, and places each unit's output in it.
template <class Reader>
class SpanMediaSource : public MediaSource {
  public:
    Result next(AccessUnit* unit) override {
        const uint8_t* data = nullptr;
        size_t size = 0;
        uint64_t index = 0;
        for (;;) {
            const typename Reader::Result r = reader_.next(&data, &size, &index);
            // A reader of indexed units reports a unit beyond the end of a cut file as an error.
            // Here that becomes a normal end, so the units before the cut still play; other errors
            // are passed on.
            if (r == Reader::Result::kError && reader_.cut_short()) {
                const uint64_t at = reader_.position();
                // Only wanted units count as missing: with end_unit_ 500 and the reader at 480, 20
                // are missing. When the cut lies behind the last wanted unit the result is 0.
                missing_units_ = end_unit_ > at ? end_unit_ - at : 0;
                cut_short_ = true;
                return Result::kEnd;
            }
            if (r == Reader::Result::kError) {
                error_ = reader_.error();
                return Result::kError;
            }
            // Units from end_unit_ on hold only padding, so the stream ends there although the
            // reader may have more.
            if (r == Reader::Result::kEnd || index >= end_unit_) return Result::kEnd;
            if (size > 0) break;
            ++empty_units_;
        }
        constexpr uint64_t kUnit = kSamplesPerAccessUnit;
        const uint64_t at = index * kUnit;
        // With start_ 2112 and 1024-sample units, unit 1 begins at 1024 and is trimmed by
        // min(1088, 1024) = 1024, all of it, while unit 2 begins at 2048 and loses 64. From unit 3
        // on nothing is trimmed.
        const uint64_t trim = start_ > at ? std::min(start_ - at, kUnit) : 0;
        // With end_ 10000, unit 9 begins at 9216 and stops after 784 samples; units before it stop
        // at their full length.
        const uint64_t stop = end_ > at ? std::min(end_ - at, kUnit) : 0;
        unit->data = data;
        unit->size = size;
        unit->index = index;
        unit->trim_start = static_cast<int>(trim);
        // Unit 2 of the example keeps 1024 - 64 = 960 samples. Unit 1 keeps 0 but is still
        // delivered, because the decoder needs it to prime the overlap with unit 2.
        unit->keep = stop > trim ? static_cast<int>(stop - trim) : 0;
        return Result::kUnit;
    }

  protected:
    // Plays [start, end) of units units of kSamplesPerAccessUnit samples, as
    // source (what placed the audio) says: fills the length and gapless
    // fields of info_ and makes the reader's next unit the one before the
    // first that is wanted, which primes the overlap-add.  False, with
    // error_, when the reader cannot get there.
    bool play(uint64_t start, uint64_t end, uint64_t units, const std::string& source) {
        constexpr uint64_t kUnit = kSamplesPerAccessUnit;
        // Both ends count samples from the first unit's first one. With start 2112, end 10000 and
        // 12 units of 1024, the length is 7888, the priming 2112 and the padding 12288 - 10000 =
        // 2288.
        start_ = start;
        end_ = end;
        info_.samples = end > start ? static_cast<int64_t>(end - start) : 0;
        info_.gapless_source = source;
        info_.priming = static_cast<int64_t>(start);
        const uint64_t decoded = units * kUnit;
        info_.padding = decoded > end ? static_cast<int64_t>(decoded - end) : 0;
        // Rounded up, so that the unit that holds the last wanted sample is included: (10000 +
        // 1023) / 1024 = 10, which makes unit 9 the last. An empty span gives 0, and next() then
        // ends at once.
        end_unit_ = end > start ? (end + kUnit - 1) / kUnit : 0;
        const uint64_t first = start / kUnit;
        // For start 2112 the first wanted unit is 2112 / 1024 = 2, so reading begins at unit 1. A
        // start in unit 0 has nothing before it. The limit keeps a start beyond the last unit from
        // seeking past the end.
        if (!reader_.seek(std::min<uint64_t>(first > 0 ? first - 1 : 0, units))) {
            error_ = reader_.error();
            return false;
        }
        return true;
    }

    std::unique_ptr<RandomAccessSource> random_;
    // It reads from random_ above and must be destroyed before it.
    Reader reader_;

  private:
    // Set by play(), which open() must therefore call before any next(). start_ and end_ are in
    // samples, end_unit_ is in units.
    uint64_t start_ = 0, end_ = 0, end_unit_ = 0;
};

// Plays the chosen track of an MP4 file. The sample table gives the unit count and sizes up front,
// and the track's presentation range decides which decoded samples are kept.
class Mp4MediaSource : public SpanMediaSource<Mp4Reader> {
  public:
    bool open(std::unique_ptr<RandomAccessSource> random, const MediaSourceOptions& options) {
        random_ = std::move(random);
        if (!reader_.open(random_.get(), options.track)) {
            error_ = reader_.error();
            return false;
        }
        const Mp4Track& t = reader_.track();
        info_.container = ContainerKind::kMp4;
        info_.container_name = mp4_container_name(t.major_brand);
        describe_config(t.config, &info_);
        info_.audio_specific_config = t.config_bytes;
        info_.tracks = reader_.tracks();
        info_.track = reader_.chosen_track();
        info_.access_units = static_cast<int64_t>(t.sample_count);
        info_.access_unit_bytes = t.sample_bytes;
        // A file that already shows a cut in its box structure is marked at opening; next() can
        // still set the flag later when a unit turns out to be missing.
        cut_short_ = reader_.ends_inside_box();

        constexpr uint64_t kUnit = kSamplesPerAccessUnit;
        uint64_t end = t.presentation_end;
        if (options.end_trim == EndTrim::kWholeAccessUnits && end > t.presentation_start) {
            // Rounds the end up to a unit boundary, so the last unit plays whole: 10000 becomes
            // 10240 with 1024-sample units. It is capped at what the track's units hold. The test
            // above leaves an empty range empty.
            end = std::min(t.sample_count * kUnit, (end + kUnit - 1) / kUnit * kUnit);
        }
        return play(t.presentation_start, end, t.sample_count, t.gapless_source);
    }
};

// The AAC stream of an MPEG-TS file: ADTS frames or LOAS elements in its
// PES packets, framed run by run (a lost packet costs the frames it
// carried).
class TsMediaSource : public InOrderMediaSource<TsReader> {
  public:
    bool open(std::unique_ptr<RandomAccessSource> random, std::unique_ptr<ByteSource> bytes,
              size_t packet_bytes, const MediaSourceOptions& options) {
        // The sniffed packet size goes through to the reader's constructor, so the reader need not
        // find it again.
        read_in_order(std::move(random), std::move(bytes), packet_bytes);
        if (!reader_->open(options.track)) {
            error_ = reader_->error();
            return false;
        }
        bool ok = false, no_frames = false;
        if (reader_->payload() == TsReader::Payload::kAdts) {
            auto adts = std::make_unique<AdtsMediaSource>();
            // The inner source owns only the lending wrapper; the reader stays with this class.
            // The reader is also passed as the runs, which makes the framer start anew after each
            // gap. The random source is null, so frames are not counted up front.
            ok = adts->open(nullptr, std::make_unique<BorrowedBytes>(reader_.get(), nullptr),
                            options, reader_.get());
            // Asked now because the concrete type is gone once the pointer moves into inner_.
            no_frames = !ok && adts->found_no_frames();
            inner_ = std::move(adts);
        } else {
            // LOAS has no run handling in its media source, so the filter stands between the
            // transport reader and the LATM reader, and the bytes it drops are added in
            // skipped_bytes().
            filter_ = std::make_unique<LoasElementFilter>(reader_.get());
            auto loas = std::make_unique<LoasMediaSource>();
            ok = loas->open(nullptr, std::make_unique<BorrowedBytes>(filter_.get(), nullptr));
            inner_ = std::move(loas);
        }
        if (!ok) {
            // The most basic cause is named first. The inner source sees only a stream that ended
            // or failed, so its own message is used last, when the transport has nothing to
            // explain.
            if (!reader_->error().empty()) {
                error_ = reader_->error();
            } else if (reader_->cut_short()) {
                error_ = "the file is cut short before its first complete access unit";
            } else if (reader_->payload_bytes() == 0) {
                error_ = "the program lists an AAC stream (" + reader_->stream_name() +
                         ") but the file carries none of it";
            } else if (no_frames) {
                error_ =
                    "the AAC stream (" + reader_->stream_name() + ") holds no whole ADTS frame";
            } else {
                error_ = inner_->error();
            }
            return false;
        }
        // The inner source describes the audio, so its description is taken whole; the container
        // and track fields must be overwritten after this copy, not before.
        info_ = inner_->info();
        info_.container = ContainerKind::kMpegTs;
        info_.container_name = reader_->m2ts() ? "MPEG-TS (M2TS)" : "MPEG-TS";
        info_.tracks = reader_->tracks();
        info_.track = reader_->track().number;
        return true;
    }

    Result next(AccessUnit* unit) override {
        const Result r = inner_->next(unit);
        empty_units_ = inner_->empty_units();
        if (r == Result::kError) {
            // A failed read in the transport also reaches the inner source as an error; the
            // transport's text is preferred because it is nearer the cause.
            error_ = reader_->error().empty() ? inner_->error() : reader_->error();
        }
        // The caller may ask again after the end, and the flag keeps the damage report from being
        // made a second time.
        if (r == Result::kEnd && !ended_) {
            ended_ = true;
            cut_short_ = reader_->cut_short() || inner_->cut_short();
            say_damage();
        }
        return r;
    }

    // The audio stream's bytes outside its frames (or LOAS elements).
    uint64_t skipped_bytes() const override {
        return inner_->skipped_bytes() + (filter_ ? filter_->skipped_bytes() : 0);
    }

  private:
    // What the transport lost, once the stream has ended.
    void say_damage() {
        // The inner warnings are complete only once it has ended, as LoasMediaSource adds its
        // totals there. They are copied first, and the transport's own come after them.
        warnings_ = inner_->warnings();
        const std::string left_out = ": the frames in them are left out";
        if (reader_->lost_packets() > 0) {
            warnings_.push_back("lost " + std::to_string(reader_->lost_packets()) +
                                " MPEG-TS packets of the audio (" + reader_->stream_name() + ")" +
                                left_out);
        }
        if (reader_->damaged_pes() > 0) {
            warnings_.push_back(std::to_string(reader_->damaged_pes()) +
                                " PES packets of the audio arrived damaged (their length and "
                                "their bytes disagree, or their header)" +
                                left_out);
        }
        if (reader_->skipped_bytes() > 0) {
            warnings_.push_back("skipped " + std::to_string(reader_->skipped_bytes()) +
                                " bytes outside MPEG-TS packets");
        }
    }

    // inner_ borrows filter_, which borrows the reader in the base class. Declared in this order,
    // inner_ goes first, then the filter, and the base's reader last.
    std::unique_ptr<LoasElementFilter> filter_;
    std::unique_ptr<MediaSource> inner_;
    bool ended_ = false;
};

// The AAC audio tags of an FLV file, read once from the start.
class FlvMediaSource : public InOrderMediaSource<FlvReader> {
  public:
    bool open(std::unique_ptr<RandomAccessSource> random, std::unique_ptr<ByteSource> bytes) {
        read_in_order(std::move(random), std::move(bytes));
        if (!reader_->open()) {
            error_ = reader_->error();
            return false;
        }
        info_.container = ContainerKind::kFlv;
        info_.container_name = "FLV";
        describe_config(reader_->config(), &info_);
        // Refused here rather than at the first unit, so that the caller learns of it from the
        // opening.
        if (std::string why = undecodable_config(reader_->config()); !why.empty()) {
            error_ = why;
            return false;
        }
        return true;
    }

    Result next(AccessUnit* unit) override {
        for (;;) {
            const uint8_t* data = nullptr;
            size_t size = 0;
            const FlvReader::Result r = reader_->next(&data, &size);
            if (r == FlvReader::Result::kEnd) {
                cut_short_ = reader_->cut_short();
                return Result::kEnd;
            }
            if (r == FlvReader::Result::kError) {
                // A format error carries its own text; when that is empty, the failure came from
                // reading and is described from the error number.
                error_ = !reader_->error().empty() ? reader_->error()
                                                   : std::strerror(reader_->read_error());
                return Result::kError;
            }
            // Tags without audio data are counted and passed over, so the decoder is never given
            // an empty unit.
            if (size > 0) return whole_unit(unit, data, size, &index_);
            ++empty_units_;
        }
    }

    uint64_t skipped_bytes() const override { return reader_->skipped_bytes(); }

  private:
    uint64_t index_ = 0;
};

// A CAF file's AAC packets, presented as its packet table's priming and
// remainder say.
class CafMediaSource : public SpanMediaSource<CafReader> {
  public:
    bool open(std::unique_ptr<RandomAccessSource> random) {
        random_ = std::move(random);
        if (!reader_.open(random_.get())) {
            error_ = reader_.error();
            return false;
        }
        info_.container = ContainerKind::kCaf;
        info_.container_name = "CAF";
        describe_config(reader_.config(), &info_);
        const uint64_t packets = reader_.packet_count();
        info_.access_units = static_cast<int64_t>(packets);
        info_.access_unit_bytes = reader_.packet_bytes();
        const uint64_t decoded = packets * kSamplesPerAccessUnit;
        const uint64_t priming = reader_.priming(), remainder = reader_.remainder();
        // The range check below would also refuse a file without packets, since 0 >= 0, but with a
        // message about priming that would mislead.
        if (packets == 0) {
            error_ = "CAF file without packets";
            return false;
        }
        // The first test guards the subtraction in the second from wrapping. Ten 1024-sample
        // packets decode to 10240; priming of 2112 leaves 8128, so a remainder of 8128 is refused
        // and 8127 leaves one sample to play.
        if (priming >= decoded || remainder >= decoded - priming) {
            error_ = "the CAF packet table's priming (" + std::to_string(priming) +
                     ") and remainder (" + std::to_string(remainder) + ") leave nothing of its " +
                     std::to_string(packets) + " packets to play";
            return false;
        }
        cut_short_ = reader_.ends_inside_data();
        const bool gapless = priming > 0 || remainder > 0;
        // The packet table is named as the source of gapless data only when it really trims
        // something.
        return play(priming, decoded - remainder, packets, gapless ? "packet table" : "");
    }
};

// Opens a media source of the format the front of the stream names.
// Exactly one of random (a file) and bytes (a pipe) is given; their bytes
// begin after the front's tags.  A format that needs random access, read
// from a pipe, is first copied to a temporary file.
template <class Source, class... Args>
std::unique_ptr<MediaSource> open_as(std::string* error, Args&&... args) {
    auto source = std::make_unique<Source>();
    // The error text is copied out before the return destroys the failed source.
    if (!source->open(std::forward<Args>(args)...)) {
        *error = source->error();
        return nullptr;
    }
    return source;
}

// Declared ahead because open_stream() needs it before its definition further down.
std::unique_ptr<RandomAccessSource> spool(ByteSource* bytes, std::string* error);

// Chooses the source class from the sniffed head. For a file the head is only looked at, since the
// bytes are read again by offset; for a pipe, bytes must be able to replay it.
std::unique_ptr<MediaSource> open_stream(std::unique_ptr<RandomAccessSource> random,
                                         std::unique_ptr<ByteSource> bytes, const Front& front,
                                         const MediaSourceOptions& options, std::string* error) {
    // Tested before the format, because encrypted audio can still have the outward form of a known
    // container and would fail later with a less useful message.
    if (front.tags.sample_aes) {
        *error = "the audio is encrypted (HLS SAMPLE-AES, '" + front.tags.sample_aes_format +
                 "' in its ID3 tag): it cannot be decoded without its key";
        return nullptr;
    }
    const uint8_t* head = front.head.data();
    const size_t n = front.head.size();
    const Sniffed sniffed = sniff_format(head, n);
    const SniffedFormat format = sniffed.format;
    if (format == SniffedFormat::kOther) {
        *error = other_format_message(other_format(head, n));
        return nullptr;
    }
    // These three readers need to jump about in the file. The copy is made through the replaying
    // source, so it also holds the head already read and begins just after the tags.
    if (!random && (format == SniffedFormat::kMp4 || format == SniffedFormat::kMatroska ||
                    format == SniffedFormat::kCaf)) {
        random = spool(bytes.get(), error);
        if (!random) return nullptr;
        // The pipe has been read to its end and the copy takes its place, so from here only random
        // is set.
        bytes.reset();
    }
    switch (format) {
        case SniffedFormat::kMp4:
            return open_as<Mp4MediaSource>(error, std::move(random), options);
        case SniffedFormat::kMatroska:
            return open_as<MatroskaMediaSource>(error, std::move(random), options);
        case SniffedFormat::kCaf:
            return open_as<CafMediaSource>(error, std::move(random));
        case SniffedFormat::kAdif:
            return open_as<AdifMediaSource>(error, std::move(random), std::move(bytes));
        case SniffedFormat::kLoas:
            return open_as<LoasMediaSource>(error, std::move(random), std::move(bytes));
        case SniffedFormat::kFlv:
            return open_as<FlvMediaSource>(error, std::move(random), std::move(bytes));
        case SniffedFormat::kMpegTs:
            return open_as<TsMediaSource>(error, std::move(random), std::move(bytes),
                                          sniffed.ts_packet_bytes, options);
        // No signature was recognised, which does not rule out ADTS: its framer searches the
        // stream for frames. kOther has already returned above and is listed only to complete the
        // switch.
        case SniffedFormat::kNone:
        case SniffedFormat::kOther:
            break;
    }
    // The ADTS source is kept in its own type here, unlike in open_as(), because the error message
    // needs found_no_frames().
    auto source = std::make_unique<AdtsMediaSource>();
    if (!source->open(std::move(random), std::move(bytes), options)) {
        *error = no_adts_message(*source, front);
        return nullptr;
    }
    return source;
}

// Opens anything that can be read by offset: a file, a memory block or a caller's own source. The
// size is known, so a tag that claims more than the file holds can be told from a real one.
std::unique_ptr<MediaSource> open_random(std::unique_ptr<RandomAccessSource> random,
                                         const MediaSourceOptions& options, std::string* error) {
    if (random->size() == 0) {
        *error = "empty file";
        return nullptr;
    }
    Front front;
    {
        // A view just for the front. It has its own position, so the source is afterwards read
        // from the beginning as if untouched.
        SequentialView view(random.get());
        // Clears what an earlier call left behind; SequentialView puts in an I/O error only when
        // errno is still 0 after a failed read.
        errno = 0;
        if (!read_front(&view, random->size(), &front, error)) return nullptr;
    }
    if (front.tag_bytes > 0) {
        // From here offset 0 is the first byte after the tags, which is what the container readers
        // expect for the positions stored in the file.
        random = std::make_unique<OffsetRandomSource>(std::move(random), front.tag_bytes);
    }
    return open_stream(std::move(random), nullptr, front, options, error);
}

// Copies a stream into an anonymous temporary file.
std::unique_ptr<RandomAccessSource> spool(ByteSource* bytes, std::string* error) {
    // The file has no lasting name and disappears when it is closed, so no path has to be cleaned
    // up on failure.
    std::FILE* temp = std::tmpfile();
    if (temp == nullptr) {
        *error =
            std::string("cannot make a temporary file for the MP4 input: ") + std::strerror(errno);
        return nullptr;
    }
    uint64_t total = 0;
    bool ok = true;
    std::vector<uint8_t> chunk(1 << 16);
    while (ok) {
        const long n = bytes->read(chunk.data(), chunk.size());
        if (n < 0) {
            *error = std::strerror(errno);
            std::fclose(temp);
            return nullptr;
        }
        if (n == 0) break;
        // A short write means a full disk or an I/O error; it ends the loop, and the message is
        // made below from errno.
        ok = std::fwrite(chunk.data(), 1, static_cast<size_t>(n), temp) == static_cast<size_t>(n);
        total += static_cast<uint64_t>(n);
    }
    // The flush is needed because FileRandomSource reads the descriptor directly and would not see
    // bytes still in the stdio buffer. After a failed write it is not tried, which leaves that
    // failure's errno in place.
    if (!ok || std::fflush(temp) != 0) {
        *error =
            std::string("cannot buffer the MP4 input in a temporary file: ") + std::strerror(errno);
        std::fclose(temp);
        return nullptr;
    }
    // Passing temp hands over the stdio file, whose close also removes the data. The descriptor
    // stays valid only while temp is open.
    return std::make_unique<FileRandomSource>(fileno(temp), true, 0, total, temp);
}

}  // namespace

// Forwards to the overload that takes a pointer and a size, so callers can test a unit directly.
bool may_be_frame(const AccessUnit& unit) {
    return vellaac::may_be_frame(unit.data, unit.size);
}

std::unique_ptr<MediaSource> open_media_source(const std::string& path,
                                               const MediaSourceOptions& options,
                                               std::string* error) {
    // A single dash means standard input, which belongs to the process and so is not closed.
    if (path == "-") return open_media_source_from_descriptor(STDIN_FILENO, false, options, error);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | kBinary);
    if (fd < 0) {
        // Saved at once, because the stat() call below may change errno even when it succeeds in
        // explaining nothing.
        int code = errno;
        // Windows refuses to open a directory at all.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) code = EISDIR;
        *error = std::strerror(code);
        return nullptr;
    }
    return open_media_source_from_descriptor(fd, true, options, error);
}

// Picks the way of reading from the kind of descriptor: regular files by offset, everything else
// in order. With owns true, the descriptor is closed on the failures tested here, and later by the
// source that holds it.
std::unique_ptr<MediaSource> open_media_source_from_descriptor(int fd, bool owns,
                                                               const MediaSourceOptions& options,
                                                               std::string* error) {
    try {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            *error = std::strerror(errno);
            if (owns) ::close(fd);
            return nullptr;
        }
        if (S_ISDIR(st.st_mode)) {
            *error = std::strerror(EISDIR);
            if (owns) ::close(fd);
            return nullptr;
        }
        // Only a regular file has a meaningful size and can be read at any offset; st_size of a
        // pipe would say nothing about its content.
        if (S_ISREG(st.st_mode)) {
            uint64_t base = 0;
            if (!owns) {
                // A borrowed descriptor may have been read from already, so the audio begins at
                // its present position. At position 200 of a 1000-byte file the base is 200 and
                // the size 800. If the position cannot be told, the start is used. An owned
                // descriptor is read from 0.
                const off_t at = ::lseek(fd, 0, SEEK_CUR);
                base = at > 0 ? static_cast<uint64_t>(at) : 0;
            }
            const uint64_t size = static_cast<uint64_t>(st.st_size);
            // A position at or beyond the end gives size 0 instead of wrapping, and open_random()
            // reports that as an empty file.
            return open_random(
                std::make_unique<FileRandomSource>(fd, owns, base, size > base ? size - base : 0),
                options, error);
        }
        // A pipe or device: the stream owns the descriptor and reads it to
        // the end.
        return open_media_source_from_stream(std::make_unique<OwnedFdSource>(fd, owns), options,
                                             error);
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        return nullptr;
    }
}

// Opens a stream that can be read only once. The bytes taken to recognise it must be replayed,
// since there is no going back.
std::unique_ptr<MediaSource> open_media_source_from_stream(std::unique_ptr<ByteSource> input,
                                                           const MediaSourceOptions& options,
                                                           std::string* error) {
    try {
        // Look at the first bytes, then go on reading them.
        Front front;
        // The length of a stream is unknown, so no tag is too large by the limit alone.
        if (!read_front(input.get(), UINT64_MAX, &front, error)) return nullptr;
        // Nothing but a tag is not empty input: it goes on, and the ADTS opening then reports
        // audio behind a tag without frames.
        if (front.head.empty() && !front.tagged) {
            *error = "empty input";
            return nullptr;
        }
        // Taken before the move below, because the order in which call arguments are evaluated
        // would not guarantee that input still holds the pointer.
        ByteSource* raw = input.get();
        // The head is copied and not moved, because open_stream() still sniffs front.head. The
        // tags have been consumed already and are not replayed.
        auto bytes = std::make_unique<PrefixedSource>(front.head, raw, std::move(input));
        return open_stream(nullptr, std::move(bytes), front, options, error);
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        return nullptr;
    }
}

// For callers with their own storage. It follows the same path as a regular file, with running out
// of memory reported as an error text and not thrown.
std::unique_ptr<MediaSource> open_media_source_from_random(
    std::unique_ptr<RandomAccessSource> input, const MediaSourceOptions& options,
    std::string* error) {
    try {
        return open_random(std::move(input), options, error);
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        return nullptr;
    }
}

// Reads a block of memory through the same random-access path, so formats that jump about in the
// file need no temporary copy. A size of 0 is reported as an empty file.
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
