// Damaged frames: which bits an ADTS CRC covers, the fade of a run of
// concealed frames, and what libvellaac and the media object give for a frame
// that is damaged (by its syntax or its CRC) or lost, in each error mode.
#include "synthesis/concealment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decoder/adts.h"
#include "media_object/media_object.h"
#include "tests/adts_repack.h"
#include "tests/media_object_fixture.h"
#include "tests/stream_fixture.h"
#include "vellaac/vellaac.h"

using namespace vellaac;
using namespace vellaac::test;

namespace {

const std::string kData = VELLAAC_TEST_DATA;

using Bytes = std::vector<uint8_t>;

struct Range {
    int32_t from, to;  // bits
};

// The CRC of the listed bits of data, gathered one by one.
uint16_t crc_of_ranges(const Bytes& data, const std::vector<Range>& ranges) {
    Bytes packed;
    size_t bits = 0;
    for (const Range& r : ranges) {
        for (int32_t i = r.from; i < r.to; ++i, ++bits) {
            if (bits % 8 == 0) packed.push_back(0);
            const int bit = (data[i / 8] >> (7 - i % 8)) & 1;
            packed.back() |= static_cast<uint8_t>(bit << (7 - bits % 8));
        }
    }
    return adts_crc16(packed.data(), bits, 0x1234);
}

FrameElement element(int32_t id, int32_t first, int32_t end, int32_t second = -1) {
    FrameElement e{id, 0, -1, -1, -1, -1, 0, 0, -1, first, end, second < 0 ? first : second};
    return e;
}

// Of a channel element the first 192 bits (all of a shorter one), of a
// pair's second channel its first 128, of other elements every bit; each bit
// once, in stream order.
TEST(AdtsCrc, CoversTheProtectedBitsOfEachElement) {
    Bytes data(160);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 151 + 7);
    struct Case {
        const char* name;
        std::vector<FrameElement> elements;
        std::vector<Range> protected_bits;
    };
    const Case cases[] = {
        {"a short single channel", {element(ID_SCE, 3, 103)}, {{3, 103}}},
        {"a long single channel", {element(ID_SCE, 3, 603)}, {{3, 195}}},
        {"a pair whose second channel starts early", {element(ID_CPE, 3, 903, 150)}, {{3, 278}}},
        {"a pair whose second channel starts late",
         {element(ID_CPE, 3, 903, 400)},
         {{3, 195}, {400, 528}}},
        {"a short second channel", {element(ID_CPE, 3, 450, 400)}, {{3, 195}, {400, 450}}},
        {"program config, data stream and fill elements whole",
         {element(ID_PCE, 3, 300), element(ID_DSE, 303, 500), element(ID_FIL, 503, 520),
          element(ID_LFE, 523, 1000)},
         {{3, 300}, {303, 500}, {503, 520}, {523, 715}}},
        {"a coupling channel", {element(ID_CCE, 3, 1200)}, {{3, 195}}},
    };
    for (const Case& c : cases) {
        Frame frame{};
        for (const FrameElement& e : c.elements) frame.elements[frame.element_count++] = e;
        EXPECT_EQ(adts_block_crc(data.data(), frame, 0x1234), crc_of_ranges(data, c.protected_bits))
            << c.name;
    }
}

// The level holds for 50 ms, then falls evenly in dB to -60 dB at 400 ms,
// and is silent after that.
TEST(Concealment, GainHoldsThenFadesToSilence) {
    struct Case {
        int32_t run, rate;
        double db;  // expected, -1000 for silence
    };
    const Case cases[] = {
        {1, 8000, 0.0},    {1, 44100, 0.0},     {3, 44100, 0.0},
        {4, 44100, -3.40}, {18, 44100, -59.10}, {19, 44100, -1000},
        {2, 8000, -13.37}, {4, 8000, -57.26},   {5, 8000, -1000},
    };
    for (const Case& c : cases) {
        const float gain = concealment_gain(c.run, c.rate);
        if (c.db <= -1000) {
            EXPECT_EQ(gain, 0.0f) << c.run << " at " << c.rate;
        } else {
            EXPECT_NEAR(20 * std::log10(gain), c.db, 0.05) << c.run << " at " << c.rate;
        }
    }
}

// ---------------------------------------------------------------------------
// libvellaac.

constexpr size_t kDamaged = 5;
constexpr size_t kFrameValues = 2 * 1024;

struct Decoded {
    std::vector<int16_t> pcm;
    std::vector<int> results;  // vellaac_decoder_last_result of each frame
};

Decoded decode_frames(const std::vector<Bytes>& frames, int mode) {
    Decoded out;
    vellaac_decoder* d = nullptr;
    EXPECT_EQ(vellaac_decoder_create_adts(frames[0].data(), frames[0].size(), &d), VELLAAC_OK);
    EXPECT_EQ(vellaac_decoder_set_error_mode(d, mode), VELLAAC_OK);
    std::vector<int16_t> pcm(VELLAAC_MAX_FRAME_SAMPLES);
    for (const Bytes& f : frames) {
        const int n = vellaac_decode(d, f.data(), f.size(), pcm.data(), pcm.size());
        EXPECT_EQ(n, 1024);
        if (n > 0) out.pcm.insert(out.pcm.end(), pcm.begin(), pcm.begin() + 2 * n);
        out.results.push_back(vellaac_decoder_last_result(d));
    }
    vellaac_decoder_destroy(d);
    return out;
}

double frame_energy_db(const std::vector<int16_t>& pcm, size_t frame) {
    double e = 0;
    for (size_t i = frame * kFrameValues; i < (frame + 1) * kFrameValues; ++i) {
        e += static_cast<double>(pcm[i]) * pcm[i];
    }
    return 10 * std::log10(e / kFrameValues + 1e-9);
}

bool same_frame(const std::vector<int16_t>& a, size_t fa, const std::vector<int16_t>& b,
                size_t fb) {
    return std::equal(a.begin() + fa * kFrameValues, a.begin() + (fa + 1) * kFrameValues,
                      b.begin() + fb * kFrameValues);
}

// The frames of sample.aac, one block each with a CRC.
std::vector<Bytes> crc_frames() {
    return repack_adts(read_file(kData + "/sample.aac"), 1, true).frames;
}

// Damage that the syntax shows (a payload of other bytes) and damage that
// only the CRC shows (one bit flipped inside the first element's first 192
// bits, which still parses): each damaged frame keeps its place, as the
// error mode makes it, and the frames from the second after it on are the
// clean ones.
TEST(LibraryDamage, EachErrorModeKeepsTheFramesPlace) {
    const std::vector<Bytes> clean = crc_frames();
    ASSERT_GT(clean.size(), kDamaged + 3);
    const Decoded want = decode_frames(clean, VELLAAC_ERROR_MODE_CONCEAL);
    for (int r : want.results) EXPECT_EQ(r, VELLAAC_OK);

    struct Damage {
        const char* name;
        void (*apply)(Bytes* frame);
    };
    const Damage damages[] = {
        {"random payload",
         [](Bytes* f) {
             for (size_t i = 9; i < f->size(); ++i) (*f)[i] = static_cast<uint8_t>(i * 97 + 13);
         }},
        {"a bit within the CRC's reach", [](Bytes* f) { (*f)[9 + 12] ^= 0x01; }},
    };
    for (const Damage& damage : damages) {
        std::vector<Bytes> frames = clean;
        damage.apply(&frames[kDamaged]);
        for (int mode : {VELLAAC_ERROR_MODE_CONCEAL, VELLAAC_ERROR_MODE_REPEAT_PREVIOUS,
                         VELLAAC_ERROR_MODE_ZEROS}) {
            SCOPED_TRACE(std::string(damage.name) + ", mode " + std::to_string(mode));
            const Decoded got = decode_frames(frames, mode);
            ASSERT_EQ(got.pcm.size(), want.pcm.size());
            for (size_t i = 0; i < got.results.size(); ++i) {
                EXPECT_EQ(got.results[i], i == kDamaged ? VELLAAC_CONCEALED : VELLAAC_OK) << i;
            }
            EXPECT_TRUE(std::equal(got.pcm.begin(), got.pcm.begin() + kDamaged * kFrameValues,
                                   want.pcm.begin()));
            if (mode == VELLAAC_ERROR_MODE_REPEAT_PREVIOUS) {
                EXPECT_TRUE(same_frame(got.pcm, kDamaged, want.pcm, kDamaged - 1));
            } else if (mode == VELLAAC_ERROR_MODE_ZEROS) {
                EXPECT_EQ(frame_energy_db(got.pcm, kDamaged), -90.0);
            } else {
                // Neither a repeat nor a fade: the clean frame's level.
                EXPECT_FALSE(same_frame(got.pcm, kDamaged, want.pcm, kDamaged - 1));
                EXPECT_NEAR(frame_energy_db(got.pcm, kDamaged), frame_energy_db(want.pcm, kDamaged),
                            3.0);
                // Concealment carries the overlap on: the second frame after
                // is the clean one.
                EXPECT_TRUE(std::equal(got.pcm.begin() + (kDamaged + 2) * kFrameValues,
                                       got.pcm.end(),
                                       want.pcm.begin() + (kDamaged + 2) * kFrameValues));
            }
        }
    }
}

// A stream whose CRC fields are all zero (as some writers leave them)
// decodes whole once its CRCs are given up; a unit known lost is concealed,
// silent before the first decoded frame.
TEST(LibraryDamage, ZeroCrcsAreIgnoredAndLostUnitsConcealed) {
    std::vector<Bytes> frames = crc_frames();
    const Decoded want = decode_frames(frames, VELLAAC_ERROR_MODE_CONCEAL);
    for (Bytes& f : frames) f[7] = f[8] = 0;
    const Decoded got = decode_frames(frames, VELLAAC_ERROR_MODE_CONCEAL);
    EXPECT_TRUE(got.pcm == want.pcm);
    for (int r : got.results) EXPECT_EQ(r, VELLAAC_OK);

    vellaac_decoder* d = nullptr;
    ASSERT_EQ(vellaac_decoder_create(44100, 2, &d), VELLAAC_OK);
    std::vector<int16_t> pcm(VELLAAC_MAX_FRAME_SAMPLES, 7);
    EXPECT_EQ(vellaac_conceal(d, pcm.data(), 2047), VELLAAC_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(vellaac_conceal(d, pcm.data(), pcm.size()), 1024);
    EXPECT_EQ(vellaac_decoder_last_result(d), VELLAAC_CONCEALED);
    EXPECT_EQ(frame_energy_db(pcm, 0), -90.0);
    EXPECT_EQ(vellaac_decoder_set_error_mode(d, 3), VELLAAC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(vellaac_decoder_set_error_mode(nullptr, 0), VELLAAC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(vellaac_decoder_last_result(nullptr), VELLAAC_ERROR_INVALID_ARGUMENT);
    vellaac_decoder_destroy(d);
}

// ---------------------------------------------------------------------------
// The media object.

template <typename Interface>
Ref<Interface> query(IMediaObject* object, const IID& iid) {
    Ref<Interface> out;
    EXPECT_EQ(object->QueryInterface(iid, out.out_void()), S_OK);
    return out;
}

// By default a frame whose CRC fails gives the previous frame's samples, as
// a frame that does not parse does; switched to concealment it is concealed
// and counted, and a unit the host marks lost (an empty buffer) keeps its
// place.
TEST(MediaObjectDamage, ErrorModesAndMarkedUnits) {
    std::vector<Bytes> frames = crc_frames();
    frames[kDamaged][9 + 12] ^= 0x01;
    for (uint32_t mode : {kAacErrorModeRepeatPrevious, kAacErrorModeConceal, kAacErrorModeZeros}) {
        SCOPED_TRACE(mode);
        const StreamFrames stream = load_frames(kData + "/sample.aac");
        Ref<IMediaObject> object = create_object();
        ASSERT_EQ(set_types(object.get(), stream.rate, stream.channels), S_OK);
        Ref<IAacDecoderErrorHandling> errors =
            query<IAacDecoderErrorHandling>(object.get(), IID_IAacDecoderErrorHandling);
        Ref<IAacDecoderStatus2> status =
            query<IAacDecoderStatus2>(object.get(), IID_IAacDecoderStatus2);
        uint32_t current = 9;
        EXPECT_EQ(errors->GetErrorMode(&current), S_OK);
        EXPECT_EQ(current, kAacErrorModeRepeatPrevious);
        EXPECT_EQ(errors->SetErrorMode(3), E_INVALIDARG);
        EXPECT_EQ(errors->GetErrorMode(nullptr), E_POINTER);
        EXPECT_EQ(errors->SetErrorMode(mode), S_OK);

        std::vector<Bytes> units = frames;
        units.push_back({});  // lost, marked below
        HRESULT failure = S_OK;
        std::vector<int16_t> pcm =
            decode_units(object.get(), Buffers(units.begin(), units.end() - 1), &failure);
        EXPECT_EQ(failure, S_OK);
        ASSERT_EQ(pcm.size(), frames.size() * kFrameValues);
        EXPECT_EQ(errors->MarkNextInputDamaged(), S_OK);
        const std::vector<int16_t> lost = decode_units(object.get(), {Bytes{}}, &failure);
        EXPECT_EQ(failure, S_OK);
        EXPECT_EQ(lost.size(), kFrameValues);

        uint32_t decoded = 0, not_decoded = 0, concealed = 0;
        EXPECT_EQ(status->GetFrameCounts(&decoded, &not_decoded), S_OK);
        EXPECT_EQ(status->GetConcealedFrames(&concealed), S_OK);
        EXPECT_EQ(decoded, frames.size() - 1);
        EXPECT_EQ(not_decoded, 2u);
        EXPECT_EQ(concealed, mode == kAacErrorModeConceal ? 2u : 0u);
        const bool repeated = same_frame(pcm, kDamaged, pcm, kDamaged - 1);
        EXPECT_EQ(repeated, mode == kAacErrorModeRepeatPrevious);
        EXPECT_EQ(frame_energy_db(pcm, kDamaged) <= -90.0, mode == kAacErrorModeZeros);
    }
}

}  // namespace
