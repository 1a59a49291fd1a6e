// The readers of the containers that streams come in (MPEG-TS, FLV, CAF)
// through the access-unit source: what damage costs (a lost TS packet only
// the frames it carried, damaged FLV bytes only themselves), the choice of
// a track in every container that has several, and the formats that arrive
// on a pipe.  Each decode is compared with the decode of the same frames as
// a plain ADTS stream: the same audio within 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "containers/media_source.h"
#include "tests/caf_builder.h"
#include "tests/container_builders.h"
#include "tests/flv_builder.h"
#include "tests/media_fixture.h"
#include "tests/mp4_builder.h"
#include "tests/stream_fixture.h"
#include "tests/ts_builder.h"

namespace vellaac::test {
namespace {

using Bytes = std::vector<uint8_t>;

std::string data_path(const char* name) {
    return std::string(VELLAAC_TEST_DATA) + "/" + name;
}

// sample.aac: 23 frames of stereo at 22050 Hz; tones8s.aac: 9 of stereo at
// 8000 Hz.
const std::vector<Bytes>& sample_frames() {
    static const std::vector<Bytes> kFrames = adts_frames(read_file(data_path("sample.aac")));
    return kFrames;
}

std::vector<Bytes> raw_units(const std::vector<Bytes>& frames) {
    std::vector<Bytes> units;
    for (const Bytes& f : frames) {
        const size_t header = (f[1] & 1) ? 7 : 9;
        units.emplace_back(f.begin() + static_cast<std::ptrdiff_t>(header), f.end());
    }
    return units;
}

// Decodes file; *warnings gets what the source said once it ended, a line
// each, and the bytes it skipped.
DecodedPcm decode_bytes(const Bytes& file, std::string* error, int track = 0,
                        std::string* warnings = nullptr) {
    MediaSourceOptions options;
    options.track = track;
    auto source = open_media_source_from_memory(file.data(), file.size(), options, error);
    if (!source) return {{}, 0, 0, 0, MediaSource::Result::kError, *error};
    DecodedPcm pcm = decode_source(*source);
    if (warnings != nullptr) {
        for (const std::string& w : source->warnings()) *warnings += w + "\n";
        *warnings += "skipped " + std::to_string(source->skipped_bytes()) + "\n";
    }
    return pcm;
}

// The decode of the frames as an ADTS stream: what a container of them must
// decode to.
std::vector<int16_t> adts_decode(const std::vector<Bytes>& frames) {
    std::string error;
    const DecodedPcm pcm = decode_bytes(concatenated(frames), &error);
    EXPECT_EQ(pcm.end, MediaSource::Result::kEnd) << error;
    return pcm.samples;
}

void expect_same_audio(const DecodedPcm& got, const std::vector<int16_t>& want) {
    EXPECT_EQ(got.end, MediaSource::Result::kEnd) << got.error;
    ASSERT_EQ(got.samples.size(), want.size());
    EXPECT_EQ(first_difference(got.samples, want), SIZE_MAX);
}

// ---------------------------------------------------------------------------
// MPEG-TS: a lost packet costs the frames it carried, and only those.

struct LossCase {
    const char* name;
    size_t frames_per_pes;
    std::vector<size_t> lost;  // among the audio stream's packets
    bool latm = false;         // LOAS elements (stream type 0x11) rather than ADTS frames
};

// sample.aac's units as LOAS elements, each with its configuration.
std::vector<Bytes> loas_elements() {
    const Bytes stream = build_loas(raw_units(sample_frames()), 7, 2, 0, 1);
    std::vector<Bytes> elements;
    for (size_t at = 0; at + 3 <= stream.size();) {
        const size_t n = 3 + (static_cast<size_t>(stream[at + 1] & 0x1F) << 8 | stream[at + 2]);
        elements.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                              stream.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    return elements;
}

std::ostream& operator<<(std::ostream& os, const LossCase& c) {
    return os << c.name;
}

// The frames none of whose bytes lay in a lost packet, laid out as
// build_ts lays them: each PES packet a 14-byte header and its frames, cut
// into packets of 184 bytes.
std::vector<Bytes> frames_kept(const std::vector<Bytes>& frames, const LossCase& c) {
    std::vector<Bytes> kept;
    size_t packet = 0;
    for (size_t first = 0; first < frames.size(); first += c.frames_per_pes) {
        const size_t end = std::min(frames.size(), first + c.frames_per_pes);
        size_t at = 14;  // the PES header
        std::vector<std::pair<size_t, size_t>> spans;
        for (size_t i = first; i < end; ++i) {
            spans.emplace_back(at, at + frames[i].size());
            at += frames[i].size();
        }
        const size_t packets = (at + 183) / 184;
        std::vector<bool> hit(end - first, false);
        for (size_t k = 0; k < packets; ++k, ++packet) {
            if (std::find(c.lost.begin(), c.lost.end(), packet) == c.lost.end()) continue;
            for (size_t i = 0; i < spans.size(); ++i) {
                if (spans[i].first < (k + 1) * 184 && spans[i].second > k * 184) hit[i] = true;
            }
        }
        for (size_t i = first; i < end; ++i) {
            if (!hit[i - first]) kept.push_back(frames[i]);
        }
    }
    return kept;
}

class TsLossTest : public ::testing::TestWithParam<LossCase> {};

TEST_P(TsLossTest, CostsOnlyTheFramesTheLostPacketsCarried) {
    const LossCase& c = GetParam();
    const std::vector<Bytes> frames = c.latm ? loas_elements() : sample_frames();
    TsLayout t = ts_of(frames, c.frames_per_pes, c.latm ? 0x11 : 0x0F);
    t.lost = c.lost;
    const std::vector<Bytes> kept = frames_kept(frames, c);
    ASSERT_LT(kept.size(), frames.size());
    std::string error, said;
    const DecodedPcm got = decode_bytes(build_ts(t), &error, 0, &said);
    expect_same_audio(got, adts_decode(kept));
    EXPECT_EQ(
        said.rfind("lost " + std::to_string(c.lost.size()) + " MPEG-TS packets of the audio", 0),
        0u)
        << said;
}

INSTANTIATE_TEST_SUITE_P(
    Ts, TsLossTest,
    ::testing::Values(
        // A frame a PES packet: the header's packet, or the one that ends it.
        LossCase{"first_packet_of_a_pes", 1, {4}}, LossCase{"last_packet_of_a_pes", 1, {5}},
        // HLS segments: several frames a PES packet, one lost in the middle.
        LossCase{"inside_a_pes_of_three", 3, {7}}, LossCase{"two_apart", 3, {2, 20}},
        // LOAS elements: the LATM reader does not check where one ends.
        LossCase{"latm_inside_a_pes_of_three", 3, {7}, true},
        LossCase{"latm_first_packet_of_a_pes", 1, {4}, true},
        // Fifteen in a row: the most the continuity counter tells.
        LossCase{
            "fifteen_in_a_row", 2, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return info.param.name; });

// Sixteen packets lost in a row leave the continuity counter as it was; the
// PES packet they cut into is longer than its length says, which ends a run
// there: what decodes is the stream's own frames, and the damage is said.
TEST(Ts, SixteenLostPacketsAreToldByThePesLength) {
    TsLayout t = ts_of(sample_frames(), 2);
    for (size_t i = 10; i < 26; ++i) t.lost.push_back(i);
    std::string error, said;
    const DecodedPcm got = decode_bytes(build_ts(t), &error, 0, &said);
    EXPECT_EQ(got.end, MediaSource::Result::kEnd) << got.error;
    EXPECT_EQ(got.not_decoded, 0u);
    EXPECT_LT(got.units, sample_frames().size());
    EXPECT_EQ(said.rfind("1 PES packets of the audio arrived damaged", 0), 0u) << said;
}

// Lost sync: bytes between packets are skipped and counted, no packet lost.
TEST(Ts, BytesBetweenPacketsAreSkipped) {
    TsLayout t = ts_of(sample_frames(), 2);
    t.junk_between = 3;
    std::string error, said;
    const DecodedPcm got = decode_bytes(build_ts(t), &error, 0, &said);
    expect_same_audio(got, adts_decode(sample_frames()));
    EXPECT_EQ(said, "skipped " + std::to_string(3 * (build_ts(t).size() / (7 * 188 + 3))) +
                        " bytes outside MPEG-TS packets\nskipped 0\n");
}

// ---------------------------------------------------------------------------
// Tracks: every audio track listed, the first AAC one decoded unless one is
// asked for.

struct TrackCase {
    const char* name;
    std::function<Bytes()> make;
    int track;                       // asked for; 0 none
    std::string error;               // expected, or "" when the track decodes
    int decoded = 0;                 // the number of the track decoded
    size_t listed = 0;               // tracks listed
    std::vector<Bytes> frames = {};  // what it decodes to, as ADTS
};

std::ostream& operator<<(std::ostream& os, const TrackCase& c) {
    return os << c.name;
}

const std::vector<Bytes>& tones_frames() {
    static const std::vector<Bytes> kFrames = adts_frames(read_file(data_path("tones8s.aac")));
    return kFrames;
}

// Program 1: AC-3, then AAC (sample.aac); program 2: AAC (tones8s.aac).
Bytes two_programs() {
    TsLayout t = ts_of(sample_frames(), 2);
    TsStream ac3;
    ac3.pid = 0x100;
    ac3.type = 0x81;
    ac3.stream_id = 0xBD;
    ac3.pes = {Bytes(300, 0x0B)};
    t.programs[0].streams.insert(t.programs[0].streams.begin(), ac3);
    TsProgram second = ts_of(tones_frames(), 2).programs[0];
    second.number = 2;
    second.pmt_pid = 0x1001;
    second.streams[0].pid = 0x201;
    t.programs.push_back(second);
    return build_ts(t);
}

Bytes mp4_after_a_text_track() {
    Mp4Layout m;
    m.samples = raw_units(sample_frames());
    m.decoder_specific_info = make_asc(2, 7, 2);
    m.media_timescale = 22050;
    m.leading_handlers = {"soun"};  // an audio track of another codec ('text')
    return build_mp4(m);
}

Bytes matroska_after_opus() {
    MatroskaLayout m;
    m.codec_private = make_asc(2, 7, 2);
    m.rate = 22050;
    m.audio_track_first = "A_OPUS";
    return build_matroska(raw_units(sample_frames()), m);
}

std::vector<TrackCase> track_cases() {
    return {
        {"ts_first_aac", two_programs, 0, "", 2, 3, sample_frames()},
        {"ts_second_program", two_programs, 3, "", 3, 3, tones_frames()},
        {"ts_not_aac", two_programs, 1, "audio track 1 is AC-3, not AAC"},
        {"ts_none_such", two_programs, 4, "there is no audio track 4: the file has 3"},
        {"mp4_first_aac", mp4_after_a_text_track, 0, "", 2, 2, sample_frames()},
        {"mp4_asked_for", mp4_after_a_text_track, 2, "", 2, 2, sample_frames()},
        {"mp4_not_aac", mp4_after_a_text_track, 1, "audio track 1 is 'text', not AAC"},
        {"mp4_none_such", mp4_after_a_text_track, 3, "there is no audio track 3: the file has 2"},
        {"matroska_first_aac", matroska_after_opus, 0, "", 2, 2, sample_frames()},
        {"matroska_not_aac", matroska_after_opus, 1, "audio track 1 is A_OPUS, not AAC"},
        {"matroska_none_such", matroska_after_opus, 5, "there is no audio track 5: the file has 2"},
    };
}

class TrackTest : public ::testing::TestWithParam<TrackCase> {};

TEST_P(TrackTest, ChoosesAndListsTheAudioTracks) {
    const TrackCase& c = GetParam();
    const Bytes file = c.make();
    MediaSourceOptions options;
    options.track = c.track;
    std::string error;
    auto source = open_media_source_from_memory(file.data(), file.size(), options, &error);
    if (!c.error.empty()) {
        EXPECT_EQ(source, nullptr);
        EXPECT_EQ(error, c.error);
        return;
    }
    ASSERT_NE(source, nullptr) << error;
    const StreamInfo& info = source->info();
    EXPECT_EQ(info.track, c.decoded);
    ASSERT_EQ(info.tracks.size(), c.listed);
    for (size_t i = 0; i < info.tracks.size(); ++i) {
        EXPECT_EQ(info.tracks[i].number, static_cast<int>(i) + 1);
        EXPECT_EQ(info.tracks[i].aac, info.tracks[i].number != 1) << info.tracks[i].codec;
    }
    expect_same_audio(decode_source(*source), adts_decode(c.frames));
}

INSTANTIATE_TEST_SUITE_P(Containers, TrackTest, ::testing::ValuesIn(track_cases()),
                         [](const ::testing::TestParamInfo<TrackCase>& info) {
                             return info.param.name;
                         });

TEST(Ts, ListsTheStreamsOfEveryProgramWithTheirPids) {
    std::string error;
    const Bytes file = two_programs();
    auto source = open_media_source_from_memory(file.data(), file.size(), {}, &error);
    ASSERT_NE(source, nullptr) << error;
    const std::vector<AudioTrack>& t = source->info().tracks;
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].codec, "AC-3");
    EXPECT_EQ(t[1].codec, "AAC (ADTS)");
    EXPECT_EQ(t[2].codec, "AAC (ADTS)");
    EXPECT_EQ(t[0].id, 0x100u);
    EXPECT_EQ(t[2].id, 0x201u);
    EXPECT_EQ(t[0].program, 1);
    EXPECT_EQ(t[2].program, 2);
}

// ---------------------------------------------------------------------------
// FLV: damaged bytes between tags cost themselves; the tags after them are
// found again, each confirmed by its PreviousTagSize.

TEST(Flv, DamagedBytesBetweenTagsAreSkipped) {
    FlvLayout f;
    f.config = make_asc(2, 7, 2);
    f.video = false;
    Bytes file = build_flv(raw_units(sample_frames()), f);
    // After the fourth unit's tag: bytes that hold an ADTS header and the
    // start of an audio tag's header (but of a stream other than 0).
    const size_t header = 13 + 11 + 21 + 4 + 11 + 2 + 2 + 4;
    size_t at = header;
    for (size_t i = 0; i < 4; ++i) at += 11 + 2 + raw_units(sample_frames())[i].size() + 4;
    const Bytes junk = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0x08, 0,    0,   9,
                        0,    0,    0,    0,    1,    0,    0,    0xAF, 0x01, 0x55};
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), junk.begin(), junk.end());
    std::string error, said;
    const DecodedPcm got = decode_bytes(file, &error, 0, &said);
    expect_same_audio(got, adts_decode(sample_frames()));
    EXPECT_EQ(said, "skipped " + std::to_string(junk.size()) + "\n");
}

// ---------------------------------------------------------------------------
// On a pipe: TS and FLV are read as they come, CAF (its table may follow the
// data) is first copied to a temporary file.

int make_pipe(int fds[2]) {
    return pipe(fds);
}

TEST(Pipes, StreamFormatsDecodeAsFromAFile) {
    CafLayout caf;
    caf.config = make_asc(2, 7, 2);
    caf.priming = 2112;
    caf.table_after_data = true;
    FlvLayout flv;
    flv.config = make_asc(2, 7, 2);
    const std::vector<Bytes> files = {build_ts(ts_of(sample_frames(), 3)),
                                      build_flv(raw_units(sample_frames()), flv),
                                      build_caf(raw_units(sample_frames()), caf)};
    for (const Bytes& file : files) {
        ASSERT_LT(file.size(), 60000u);  // fits a pipe's buffer: no writer thread
        std::string error;
        const DecodedPcm want = decode_bytes(file, &error);
        int fds[2];
        ASSERT_EQ(make_pipe(fds), 0);
        ASSERT_EQ(write(fds[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
        close(fds[1]);
        const int saved = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        auto piped = open_media_source("-", {}, &error);
        const DecodedPcm got = piped ? decode_source(*piped) : DecodedPcm{};
        piped.reset();
        dup2(saved, STDIN_FILENO);
        close(saved);
        ASSERT_NE(got.channels, 0) << error;
        expect_same_audio(got, want.samples);
    }
}

}  // namespace
}  // namespace vellaac::test
