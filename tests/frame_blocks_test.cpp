// ADTS frames of several raw data blocks, and frames the decoder refuses:
// through the media object and through the program, the output has one
// buffer of 1024 samples per channel of the stream's type for every block;
// libvellaac decodes such frames to the same samples.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder/decoder_state.h"
#include "tests/adts_repack.h"
#include "tests/bit_writer.h"
#include "tests/library_example.h"
#include "tests/media_object_fixture.h"
#include "tests/scratch_dir.h"
#include "tools/vellaac/media_info.h"

#ifndef VELLAAC_PROGRAM
#error "VELLAAC_PROGRAM must name the built vellaac program"
#endif

using namespace vellaac;

namespace {

using namespace vellaac::test;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kData = VELLAAC_TEST_DATA;
constexpr DWORD kIncomplete = DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;

struct Output {
    std::vector<int16_t> pcm;
    size_t buffers = 0;
    HRESULT failure = S_OK;
    uint32_t decoded = 0;
    uint32_t not_decoded = 0;
};

// Pushes each buffer and drains it: ProcessOutput until a buffer comes
// without DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE.  While the flag is set the
// object must not take input, and each block's time stamp follows the one
// before by 1024 samples.
Output drain(IMediaObject* object, const std::vector<Bytes>& inputs, uint32_t rate) {
    Output o;
    TestBuffer out(4096);
    for (size_t i = 0; i < inputs.size() && o.failure == S_OK; ++i) {
        TestBuffer in(inputs[i]);
        const REFERENCE_TIME start = static_cast<REFERENCE_TIME>(i) * 100000000;
        HRESULT hr = object->ProcessInput(0, &in, DMO_INPUT_DATA_BUFFERF_TIME, start, 0);
        if (hr != S_OK) {
            o.failure = hr;
            break;
        }
        for (int block = 0;; ++block) {
            DMO_OUTPUT_DATA_BUFFER record{&out, 0, 0, 0};
            DWORD status = 0;
            hr = object->ProcessOutput(0, 1, &record, &status);
            if (hr != S_OK) {
                o.failure = hr;
                break;
            }
            const std::vector<int16_t> frame = out.samples();
            o.pcm.insert(o.pcm.end(), frame.begin(), frame.end());
            ++o.buffers;
            EXPECT_EQ(record.rtTimestamp, start + block * 1024 * REFERENCE_TIME{10000000} / rate)
                << "buffer " << i;
            if ((record.dwStatus & kIncomplete) == 0) break;
            DWORD flags = 1;
            EXPECT_EQ(object->GetInputStatus(0, &flags), S_OK);
            EXPECT_EQ(flags, 0u) << "takes input while blocks remain";
        }
        EXPECT_EQ(in.extra_refs(), 0) << "buffer " << i << " still held";
    }
    Ref<IAacDecoderStatus> status = query<IAacDecoderStatus>(object, IID_IAacDecoderStatus);
    EXPECT_TRUE(status);
    if (status) {
        EXPECT_EQ(status->GetFrameCounts(&o.decoded, &o.not_decoded), S_OK);
    }
    return o;
}

Output decode_through_object(const std::vector<Bytes>& inputs, uint32_t rate, uint16_t channels,
                             bool raw_units = false) {
    Ref<IMediaObject> object = create_object();
    EXPECT_EQ(set_types(object.get(), rate, channels, raw_units), S_OK);
    return drain(object.get(), inputs, rate);
}

// Streams whose decode is exact, and one with noise bands (the generator
// runs once per block either way); dense48s's frames of four blocks are
// longer than 2004 bytes.
const char* const kStreams[] = {"sample",         "tones8s", "buzz16m", "chord48m_fast",
                                "sweep_noise44s", "hiss32s", "dense48s"};

struct Packing {
    int blocks;
    bool crc;
};
const Packing kPackings[] = {{2, false}, {4, false}, {2, true}, {4, true}, {1, true}};

std::string packing_name(const Packing& p) {
    return std::to_string(p.blocks) + (p.crc ? " blocks with CRC" : " blocks");
}

TEST(FrameBlocks, MediaObjectDecodesEveryBlock) {
    for (const char* name : kStreams) {
        const std::string path = kData + "/" + name + ".aac";
        const StreamFrames stream = load_frames(path);
        ASSERT_FALSE(stream.frames.empty()) << name;
        const Output want = decode_through_object(stream.frames, stream.rate, stream.channels);
        ASSERT_EQ(want.failure, S_OK) << name;
        ASSERT_EQ(want.pcm.size(), stream.frames.size() * 1024 * stream.channels) << name;
        for (const Packing& p : kPackings) {
            SCOPED_TRACE(std::string(name) + ", " + packing_name(p));
            const RepackedStream repacked = repack_adts(read_file(path), p.blocks, p.crc);
            ASSERT_EQ(repacked.blocks, stream.frames.size());
            const Output got = decode_through_object(repacked.frames, stream.rate, stream.channels);
            EXPECT_EQ(got.failure, S_OK);
            EXPECT_EQ(got.buffers, stream.frames.size());
            EXPECT_EQ(got.decoded, stream.frames.size());
            EXPECT_EQ(got.not_decoded, 0u);
            EXPECT_EQ(first_mismatch(got.pcm, want.pcm), -1);
            EXPECT_TRUE(got.pcm == want.pcm);
        }
    }
}

// A too-small output buffer is refused for any block and keeps the input; the
// retry delivers that block's samples, decoded once.
TEST(FrameBlocks, TooSmallBufferKeepsEachBlock) {
    const std::string path = kData + "/sample.aac";
    const StreamFrames stream = load_frames(path);
    const Output want = decode_through_object(stream.frames, stream.rate, stream.channels);
    const RepackedStream repacked = repack_adts(read_file(path), 4, false);
    ASSERT_FALSE(repacked.frames.empty());

    Ref<IMediaObject> object = create_object();
    ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels), S_OK);
    std::vector<int16_t> pcm;
    for (const Bytes& frame : repacked.frames) {
        TestBuffer in(frame);
        ASSERT_EQ(object->ProcessInput(0, &in, DMO_INPUT_DATA_BUFFERF_TIME, 0, 0), S_OK);
        for (DWORD status_flags = kIncomplete; status_flags & kIncomplete;) {
            TestBuffer small(2048);  // a mono frame's room
            DMO_OUTPUT_DATA_BUFFER record{&small, 0, 0, 0};
            DWORD status = 0;
            ASSERT_EQ(object->ProcessOutput(0, 1, &record, &status),
                      HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
            EXPECT_EQ(in.extra_refs(), 1);
            TestBuffer out(4096);
            record = {&out, 0, 0, 0};
            ASSERT_EQ(object->ProcessOutput(0, 1, &record, &status), S_OK);
            const std::vector<int16_t> block = out.samples();
            pcm.insert(pcm.end(), block.begin(), block.end());
            status_flags = record.dwStatus;
        }
        EXPECT_EQ(in.extra_refs(), 0);
    }
    EXPECT_TRUE(pcm == want.pcm);
    Ref<IAacDecoderStatus> status = query<IAacDecoderStatus>(object.get(), IID_IAacDecoderStatus);
    ASSERT_TRUE(status);
    uint32_t decoded = 0, not_decoded = 0;
    EXPECT_EQ(status->GetFrameCounts(&decoded, &not_decoded), S_OK);
    EXPECT_EQ(decoded, stream.frames.size());
    EXPECT_EQ(not_decoded, 0u);
    EXPECT_EQ(status->GetFrameCounts(nullptr, &not_decoded), E_POINTER);
    EXPECT_EQ(status->GetFrameCounts(&decoded, nullptr), E_POINTER);
}

// Flush drops the blocks of the held frame that were not delivered yet.
TEST(FrameBlocks, FlushDropsTheRestOfTheFrame) {
    const std::string path = kData + "/tones8s.aac";
    const StreamFrames stream = load_frames(path);
    const RepackedStream repacked = repack_adts(read_file(path), 4, true);
    Ref<IMediaObject> object = create_object();
    ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels), S_OK);
    TestBuffer in(repacked.frames[0]);
    ASSERT_EQ(object->ProcessInput(0, &in, DMO_INPUT_DATA_BUFFERF_TIME, 0, 0), S_OK);
    TestBuffer out(4096);
    DMO_OUTPUT_DATA_BUFFER record{&out, 0, 0, 0};
    DWORD status = 0;
    ASSERT_EQ(object->ProcessOutput(0, 1, &record, &status), S_OK);
    EXPECT_NE(record.dwStatus & kIncomplete, 0u);
    EXPECT_EQ(object->Flush(), S_OK);
    EXPECT_EQ(in.extra_refs(), 0);
    record = {&out, 0, 0, 0};
    EXPECT_EQ(object->ProcessOutput(0, 1, &record, &status), S_FALSE);
    DWORD flags = 0;
    EXPECT_EQ(object->GetInputStatus(0, &flags), S_OK);
    EXPECT_EQ(flags, static_cast<DWORD>(DMO_INPUT_STATUSF_ACCEPT_DATA));
}

// A Reset between blocks keeps the held frame: the blocks not yet delivered
// come next, decoded by the fresh decoder, and are counted afresh.
TEST(FrameBlocks, ResetBetweenBlocksGoesOnWithTheNextBlock) {
    const std::string path = kData + "/sample.aac";
    const StreamFrames stream = load_frames(path);
    const RepackedStream repacked = repack_adts(read_file(path), 4, false);
    Ref<IMediaObject> object = create_object();
    ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels), S_OK);
    Ref<IAacDecoderReset> reset = query<IAacDecoderReset>(object.get(), IID_IAacDecoderReset);
    ASSERT_TRUE(reset);
    TestBuffer in(repacked.frames[0]);
    ASSERT_EQ(object->ProcessInput(0, &in, DMO_INPUT_DATA_BUFFERF_TIME, 0, 0), S_OK);
    TestBuffer out(4096);
    DMO_OUTPUT_DATA_BUFFER record{&out, 0, 0, 0};
    DWORD status = 0;
    ASSERT_EQ(object->ProcessOutput(0, 1, &record, &status), S_OK);
    ASSERT_NE(record.dwStatus & kIncomplete, 0u);
    ASSERT_EQ(reset->Reset(), S_OK);
    std::vector<int16_t> pcm;
    for (int block = 1; block < 4; ++block) {
        record = {&out, 0, 0, 0};
        ASSERT_EQ(object->ProcessOutput(0, 1, &record, &status), S_OK) << block;
        EXPECT_EQ((record.dwStatus & kIncomplete) != 0, block < 3) << block;
        const std::vector<int16_t> samples = out.samples();
        pcm.insert(pcm.end(), samples.begin(), samples.end());
    }
    EXPECT_EQ(in.extra_refs(), 0);
    // Blocks 1 to 3 as a fresh object decodes the stream from its second
    // unit.
    const std::vector<Bytes> after(stream.units.begin() + 1, stream.units.begin() + 4);
    const Output fresh = decode_through_object(after, stream.rate, stream.channels, true);
    EXPECT_TRUE(pcm == fresh.pcm);
    Ref<IAacDecoderStatus> counts = query<IAacDecoderStatus>(object.get(), IID_IAacDecoderStatus);
    uint32_t decoded = 0, not_decoded = 0;
    ASSERT_EQ(counts->GetFrameCounts(&decoded, &not_decoded), S_OK);
    EXPECT_EQ(decoded, 3u);
    EXPECT_EQ(not_decoded, 0u);
}

// ---------------------------------------------------------------------------
// The program

struct RunResult {
    int exit_code;
    std::string err;
};

RunResult run_vellaac(const std::vector<std::string>& args, const ScratchDir& scratch,
                      const fs::path& out_path) {
    const fs::path err_path = scratch / "stderr";
    pid_t pid = fork();
    if (pid < 0) return {-1, "fork failed"};
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0), dup2(out, 1), dup2(err, 2);
        std::vector<std::string> copies = args;
        std::string program = VELLAAC_PROGRAM;
        std::vector<char*> argv{program.data()};
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const Bytes err = read_file(err_path.string());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(err.begin(), err.end())};
}

// Decodes input to raw PCM with the program.
Bytes program_decode(const ScratchDir& scratch, const std::string& input, RunResult* run) {
    const fs::path out = scratch / "out.s16";
    fs::remove(out);
    *run = run_vellaac({"decode", input, "-o", out.string()}, scratch, scratch / "stdout");
    return read_file(out.string());
}

std::string info_line(const ScratchDir& scratch, const std::string& input, const char* field) {
    const fs::path out = scratch / "info.txt";
    const RunResult r = run_vellaac({"info", input}, scratch, out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const Bytes text = read_file(out.string());
    const std::string s(text.begin(), text.end());
    const size_t at = s.find(field);
    if (at == std::string::npos) return "";
    return s.substr(at, s.find('\n', at) - at);
}

TEST(FrameBlocks, ProgramDecodesEveryBlock) {
    ScratchDir scratch;
    for (const char* name : kStreams) {
        const std::string path = kData + "/" + name + ".aac";
        RunResult run;
        const Bytes want = program_decode(scratch, path, &run);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::string duration = info_line(scratch, path, "duration:");
        ASSERT_NE(duration, "");
        for (const Packing& p : kPackings) {
            SCOPED_TRACE(std::string(name) + ", " + packing_name(p));
            const RepackedStream repacked = repack_adts(read_file(path), p.blocks, p.crc);
            const std::string packed = scratch.write("packed.aac", repacked.bytes);
            const Bytes got = program_decode(scratch, packed, &run);
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
            EXPECT_EQ(got.size(), want.size());
            EXPECT_TRUE(got == want);
            EXPECT_EQ(info_line(scratch, packed, "duration:"), duration);
        }
    }
}

TEST(FrameBlocks, InfoCountsEveryBlock) {
    const std::string path = kData + "/tones8s.aac";
    const RepackedStream repacked = repack_adts(read_file(path), 4, false);
    ScratchDir scratch;
    const std::string packed = scratch.write("packed.aac", repacked.bytes);
    std::string text, error;
    ASSERT_TRUE(vellaac::describe_media(packed, &text, &error)) << error;
    EXPECT_NE(text.find("frames:      9\n"), std::string::npos) << text;
    EXPECT_NE(text.find("duration:    1.152 s (9216 samples)\n"), std::string::npos) << text;
}

// Frames of four blocks with CRC, their raw_data_block_position fields
// counted from the first block, written by hand here rather than by
// repack_adts: the media object, libvellaac and the program each decode the
// stream to the samples of its one-block frames.
TEST(FrameBlocks, EveryFrontEndFindsBlocksByTheirPositions) {
    ScratchDir scratch;
    for (const char* name : {"sample", "dense48s"}) {
        SCOPED_TRACE(name);
        const std::string path = kData + "/" + name + ".aac";
        const StreamFrames stream = load_frames(path);
        const Output want = decode_through_object(stream.frames, stream.rate, stream.channels);
        ASSERT_EQ(want.failure, S_OK);
        // Each frame: the header, three positions and the header's CRC
        // field (15 bytes), then each block and its CRC field (zero, as
        // some writers leave them: the stream's CRCs are given up, with one
        // warning, and every block decodes).
        std::vector<Bytes> frames;
        Bytes file;
        for (size_t first = 0; first < stream.units.size(); first += 4) {
            const size_t count = std::min<size_t>(4, stream.units.size() - first);
            Bytes f(stream.frames[first].begin(), stream.frames[first].begin() + 7);
            f[1] &= 0xFE;  // protection_absent 0
            f[6] = static_cast<uint8_t>((f[6] & 0xFC) | (count - 1));
            f.resize(7 + 2 * (count - 1) + 2, 0);
            const size_t first_block = f.size();
            for (size_t i = 0; i < count; ++i) {
                if (i > 0) {
                    const size_t position = f.size() - first_block;
                    f[7 + 2 * (i - 1)] = static_cast<uint8_t>(position >> 8);
                    f[8 + 2 * (i - 1)] = static_cast<uint8_t>(position);
                }
                const Bytes& unit = stream.units[first + i];
                f.insert(f.end(), unit.begin(), unit.end());
                f.insert(f.end(), {0, 0});
            }
            f = with_frame_length(f, static_cast<uint32_t>(f.size()));
            file.insert(file.end(), f.begin(), f.end());
            frames.push_back(std::move(f));
        }
        const Output object = decode_through_object(frames, stream.rate, stream.channels);
        EXPECT_EQ(object.failure, S_OK);
        EXPECT_EQ(object.not_decoded, 0u);
        EXPECT_EQ(first_mismatch(object.pcm, want.pcm), -1);

        EXPECT_EQ(first_mismatch(library_example_decode(file), want.pcm), -1);

        RunResult run;
        const Bytes pcm = program_decode(scratch, scratch.write("crc.aac", file), &run);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const size_t warning = run.err.find("warning: the CRCs of its ADTS frames do not match");
        EXPECT_NE(warning, std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("warning", warning + 1), std::string::npos) << run.err;
        EXPECT_EQ(first_mismatch(to_samples(pcm), want.pcm), -1);
    }
}

// ---------------------------------------------------------------------------
// Refused frames

// Access units the decoder refuses, written for a 22050 Hz stream.
Bytes coupling_first() {
    return {0x40, 0x12, 0x34, 0x56, 0xE0};
}
Bytes lfe_first() {
    return {0x60, 0x12, 0x34, 0x56, 0xE0};
}

void put_silent_ics_info(BitWriter& w, int max_sfb) {
    w.put(100, 8);  // global_gain
    w.put(0, 1);    // ics_reserved_bit
    w.put(ONLY_LONG_SEQUENCE, 2);
    w.put(0, 1);  // window_shape
    w.put(static_cast<uint32_t>(max_sfb), 6);
    w.put(0, 1);  // predictor_data_present
}

Bytes finish(BitWriter& w) {
    w.put(7, 3);  // ID_END
    w.align();
    return w.bytes();
}

// A single channel element, then an LFE element.
Bytes single_then_lfe() {
    BitWriter w;
    w.put(0, 3);  // ID_SCE
    w.put(0, 4);
    put_silent_ics_info(w, 0);
    w.put(0, 3);  // no pulse, TNS or gain control data
    w.put(3, 3);  // ID_LFE
    w.put(0xFFFF, 16);
    return finish(w);
}

// A pair whose first channel decodes and whose second has more bands than
// the rate's table.
Bytes pair_broken_in_second_channel() {
    BitWriter w;
    w.put(1, 3);  // ID_CPE
    w.put(0, 4);
    w.put(0, 1);  // common_window
    put_silent_ics_info(w, 0);
    w.put(0, 3);
    put_silent_ics_info(w, 63);
    w.put(0, 3);
    return finish(w);
}

// One band of the escape book whose escape runs longer than 21 bits.
Bytes escape_too_long() {
    BitWriter w;
    w.put(0, 3);  // ID_SCE
    w.put(0, 4);
    put_silent_ics_info(w, 1);
    w.put(ESC_HCB, 4);
    w.put(1, 5);         // section of one band
    put_code(w, 0, 60);  // scale factor: no change
    w.put(0, 3);
    put_code(w, ESC_HCB, 0x0010);
    w.put(0, 1);  // sign
    w.put(0x3ffff, 18);
    w.put(0, 1);
    w.put(0, 22);
    put_code(w, ESC_HCB, 0);
    return finish(w);
}

// A channel element cut off inside its spectral data.
Bytes cut_short(const Bytes& unit) {
    return Bytes(unit.begin(), unit.begin() + static_cast<long>(unit.size() / 2));
}

struct Damage {
    const char* name;
    Bytes (*make)(const Bytes& good_unit);
    // Refused also among blocks without CRC, where the next block's bytes
    // follow it (a unit cut short reads on into them).
    bool among_blocks = true;
};

const Damage kDamages[] = {
    {"coupling channel element first", [](const Bytes&) { return coupling_first(); }},
    {"LFE element first", [](const Bytes&) { return lfe_first(); }},
    {"single channel then LFE", [](const Bytes&) { return single_then_lfe(); }},
    {"pair broken in its second channel",
     [](const Bytes&) { return pair_broken_in_second_channel(); }},
    {"escape longer than 21 bits", [](const Bytes&) { return escape_too_long(); }},
    {"cut short", cut_short, false},
};

// The ADTS frame of unit with the header of like.
Bytes adts_frame(const Bytes& like, const Bytes& unit) {
    Bytes f(like.begin(), like.begin() + vellaac::kAdtsHeaderBytes);
    f[1] |= 1;  // no CRC
    f[6] &= 0xFC;
    f.insert(f.end(), unit.begin(), unit.end());
    return with_frame_length(f, static_cast<uint32_t>(f.size()));
}

constexpr size_t kDamaged = 5;  // the frame replaced

// Each refused frame gives the previous frame's samples in the stream's
// shape, as one more undecoded frame, through the media object (as ADTS
// frames, as bare units, and as one block among four) and through the
// program.
TEST(RefusedFrames, KeepTheShapeOfTheStream) {
    const std::string path = kData + "/sample.aac";
    const StreamFrames stream = load_frames(path);
    ASSERT_EQ(stream.channels, 2);
    ASSERT_GT(stream.frames.size(), kDamaged + 1);
    const size_t frame_samples = 1024 * stream.channels;
    ScratchDir scratch;
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.name);
        StreamFrames damaged = stream;
        damaged.units[kDamaged] = d.make(stream.units[kDamaged]);
        damaged.frames[kDamaged] = adts_frame(stream.frames[kDamaged], damaged.units[kDamaged]);
        Bytes file;
        for (const Bytes& f : damaged.frames) file.insert(file.end(), f.begin(), f.end());

        const Output framed = decode_through_object(damaged.frames, stream.rate, stream.channels);
        const Output bare =
            decode_through_object(damaged.units, stream.rate, stream.channels, true);
        const RepackedStream repacked = repack_adts(file, 4, false);
        const Output blocks = decode_through_object(repacked.frames, stream.rate, stream.channels);
        std::vector<const Output*> outputs = {&framed, &bare};
        if (d.among_blocks) outputs.push_back(&blocks);
        for (const Output* o : outputs) {
            EXPECT_EQ(o->failure, S_OK);
            ASSERT_EQ(o->pcm.size(), stream.frames.size() * frame_samples);
            if (o != &blocks) {
                EXPECT_EQ(o->not_decoded, 1u);
            }
            EXPECT_EQ(o->decoded + o->not_decoded, stream.frames.size());
            // The stand-in is the frame before, sample for sample.
            const auto stand_in = o->pcm.begin() + static_cast<long>(kDamaged * frame_samples);
            EXPECT_TRUE(std::equal(stand_in, stand_in + static_cast<long>(frame_samples),
                                   stand_in - static_cast<long>(frame_samples)));
        }
        EXPECT_TRUE(framed.pcm == bare.pcm);
        // Without a CRC the blocks after a refused one in its frame cannot
        // be found: they stand in too.
        EXPECT_EQ(blocks.pcm.size(), framed.pcm.size());
        if (d.among_blocks) {
            EXPECT_EQ(blocks.not_decoded, 4 - kDamaged % 4);
        }

        const std::string damaged_path = scratch.write("damaged.aac", file);
        RunResult run;
        const Bytes pcm = program_decode(scratch, damaged_path, &run);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.err.find("warning: 1 frames concealed"), std::string::npos) << run.err;
        // The program conceals the frame: it differs from the stand-in, and
        // from the second frame after it on nothing differs.
        EXPECT_EQ(pcm.size(), 2 * stream.frames.size() * frame_samples);
        const std::vector<int16_t> program = to_samples(pcm);
        const long damaged_at = static_cast<long>(kDamaged * frame_samples);
        const long frame = static_cast<long>(frame_samples);
        EXPECT_TRUE(std::equal(program.begin(), program.begin() + damaged_at, framed.pcm.begin()));
        EXPECT_FALSE(std::equal(program.begin() + damaged_at, program.begin() + damaged_at + frame,
                                framed.pcm.begin() + damaged_at));
        EXPECT_TRUE(std::equal(program.begin() + damaged_at + 2 * frame, program.end(),
                               framed.pcm.begin() + damaged_at + 2 * frame));
    }
}

// A stream of which no frame decodes is an error of the program, and what it
// would have written is not left behind.
TEST(RefusedFrames, NoFrameDecodedFailsTheProgram) {
    const StreamFrames stream = load_frames(kData + "/sample.aac");
    Bytes file;
    for (size_t i = 0; i < 4; ++i) {
        const Bytes f = adts_frame(stream.frames[i], coupling_first());
        file.insert(file.end(), f.begin(), f.end());
    }
    ScratchDir scratch;
    const std::string path = scratch.write("coupling.aac", file);
    RunResult run;
    const Bytes pcm = program_decode(scratch, path, &run);
    EXPECT_EQ(run.exit_code, 1);
    // One line for the one fact, no warning before it.
    EXPECT_EQ(run.err, "vellaac: " + path + ": none of the 4 frames could be decoded\n");
    EXPECT_FALSE(fs::exists(scratch / "out.s16"));
}

// A block whose CRC fails, which the program's reader marks damaged for the
// object (it gives the object bare units, whose CRC it cannot see), is
// concealed whatever the sample format: the float output is the 16-bit
// one, the concealed frame included, within the rounding.
TEST(RefusedFrames, CrcFailuresConcealedInEverySampleFormat) {
    const RepackedStream crc = repack_adts(read_file(kData + "/sample.aac"), 1, true);
    ASSERT_GT(crc.frames.size(), kDamaged + 2);
    Bytes file;
    for (size_t i = 0; i < crc.frames.size(); ++i) {
        Bytes f = crc.frames[i];
        // Within the first element's first 192 bits: it still parses.
        if (i == kDamaged) f[9 + 12] ^= 0x01;
        file.insert(file.end(), f.begin(), f.end());
    }
    ScratchDir scratch;
    const std::string path = scratch.write("damaged.aac", file);
    RunResult run;
    const std::vector<int16_t> s16 = to_samples(program_decode(scratch, path, &run));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("warning: 1 frames concealed"), std::string::npos) << run.err;
    ASSERT_EQ(s16.size(), 2 * 1024 * crc.frames.size());

    const fs::path out = scratch / "out.raw";
    run = run_vellaac({"decode", path, "-o", out.string(), "--sample-format", "f32"}, scratch,
                      scratch / "stdout");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("warning: 1 frames concealed"), std::string::npos) << run.err;
    const Bytes raw = read_file(out.string());
    ASSERT_EQ(raw.size(), s16.size() * sizeof(float));
    for (size_t i = 0; i < s16.size(); ++i) {
        float v;
        std::memcpy(&v, raw.data() + i * sizeof(float), sizeof v);
        ASSERT_NEAR(v * 32768.0f, s16[i], 1.0f) << "value " << i;
    }
}

}  // namespace
