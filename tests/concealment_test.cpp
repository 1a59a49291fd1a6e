// Damaged frames: which bits an ADTS CRC covers, the fade of a run of
// concealed frames, and what libvellaac and the media object give for a frame
// that is damaged (by its syntax or its CRC) or lost, in each error mode and
// in every channel of the output, mixed or not.
#include "synthesis/concealment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/adts.h"
#include "media_object/media_object.h"
#include "tests/adts_repack.h"
#include "tests/container_builders.h"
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

// Each frame through a decoder made from the first, mixed as downmix says.
Decoded decode_frames(const std::vector<Bytes>& frames, int mode,
                      int downmix = VELLAAC_DOWNMIX_NONE) {
    Decoded out;
    vellaac_decoder* d = nullptr;
    EXPECT_EQ(vellaac_decoder_create_adts(frames[0].data(), frames[0].size(), &d), VELLAAC_OK);
    EXPECT_EQ(vellaac_decoder_set_error_mode(d, mode), VELLAAC_OK);
    EXPECT_EQ(vellaac_decoder_set_downmix(d, downmix), VELLAAC_OK);
    std::vector<int16_t> pcm(VELLAAC_MAX_FRAME_SAMPLES);
    for (const Bytes& f : frames) {
        const int n = vellaac_decode(d, f.data(), f.size(), pcm.data(), pcm.size());
        EXPECT_EQ(n, 1024);
        if (n > 0) {
            out.pcm.insert(out.pcm.end(), pcm.begin(),
                           pcm.begin() + n * vellaac_decoder_channels(d));
        }
        out.results.push_back(vellaac_decoder_last_result(d));
    }
    vellaac_decoder_destroy(d);
    return out;
}

// Of frames of `values` values each (1024 per channel).
double frame_energy_db(const std::vector<int16_t>& pcm, size_t frame,
                       size_t values = kFrameValues) {
    double e = 0;
    for (size_t i = frame * values; i < (frame + 1) * values; ++i) {
        e += static_cast<double>(pcm[i]) * pcm[i];
    }
    return 10 * std::log10(e / values + 1e-9);
}

bool same_frame(const std::vector<int16_t>& a, size_t fa, const std::vector<int16_t>& b, size_t fb,
                size_t values = kFrameValues) {
    return std::equal(a.begin() + fa * values, a.begin() + (fa + 1) * values,
                      b.begin() + fb * values);
}

// The frames of a stream, one block each with a CRC.
std::vector<Bytes> crc_frames(const std::string& name = "/sample.aac") {
    return repack_adts(read_file(kData + name), 1, true).frames;
}

// Streams of each layout, as they are and mixed, with the output's channels.
struct Layout {
    const char* name;
    const char* file;
    int downmix;
    uint32_t channels;
};
const Layout kLayouts[] = {
    {"stereo", "/sample.aac", VELLAAC_DOWNMIX_NONE, 2},
    {"5.1", "/multichannel/c6_32k.aac", VELLAAC_DOWNMIX_NONE, 6},
    {"5.1 into stereo", "/multichannel/c6_32k.aac", VELLAAC_DOWNMIX_STEREO, 2},
    {"5.1 into mono", "/multichannel/c6_32k.aac", VELLAAC_DOWNMIX_MONO, 1},
    {"7.1", "/multichannel/c7_32k.aac", VELLAAC_DOWNMIX_NONE, 8},
    {"mono into stereo", "/buzz16m.aac", VELLAAC_DOWNMIX_STEREO, 2},
};

// Damage that the syntax shows (a payload of other bytes) and damage that
// only the CRC shows (one bit flipped inside the first element's first 192
// bits, which still parses): each damaged frame keeps its place, as the
// error mode makes it, in every channel of the output (a stream's own or
// its downmix), and the frames from the second after it on are the clean
// ones.
TEST(LibraryDamage, EachErrorModeKeepsTheFramesPlace) {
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
    for (const Layout& layout : kLayouts) {
        const std::vector<Bytes> clean = crc_frames(layout.file);
        ASSERT_GT(clean.size(), kDamaged + 3) << layout.name;
        const size_t values = 1024 * layout.channels;
        const Decoded want = decode_frames(clean, VELLAAC_ERROR_MODE_CONCEAL, layout.downmix);
        ASSERT_EQ(want.pcm.size(), clean.size() * values) << layout.name;
        for (int r : want.results) EXPECT_EQ(r, VELLAAC_OK) << layout.name;
        for (const Damage& damage : damages) {
            std::vector<Bytes> frames = clean;
            damage.apply(&frames[kDamaged]);
            for (int mode : {VELLAAC_ERROR_MODE_CONCEAL, VELLAAC_ERROR_MODE_REPEAT_PREVIOUS,
                             VELLAAC_ERROR_MODE_ZEROS}) {
                SCOPED_TRACE(std::string(layout.name) + ", " + damage.name + ", mode " +
                             std::to_string(mode));
                const Decoded got = decode_frames(frames, mode, layout.downmix);
                ASSERT_EQ(got.pcm.size(), want.pcm.size());
                for (size_t i = 0; i < got.results.size(); ++i) {
                    EXPECT_EQ(got.results[i], i == kDamaged ? VELLAAC_CONCEALED : VELLAAC_OK) << i;
                }
                EXPECT_TRUE(std::equal(got.pcm.begin(), got.pcm.begin() + kDamaged * values,
                                       want.pcm.begin()));
                if (mode == VELLAAC_ERROR_MODE_REPEAT_PREVIOUS) {
                    EXPECT_TRUE(same_frame(got.pcm, kDamaged, want.pcm, kDamaged - 1, values));
                } else if (mode == VELLAAC_ERROR_MODE_ZEROS) {
                    EXPECT_EQ(frame_energy_db(got.pcm, kDamaged, values), -90.0);
                } else {
                    // Neither a repeat nor a fade: the clean frame's level.
                    EXPECT_FALSE(same_frame(got.pcm, kDamaged, want.pcm, kDamaged - 1, values));
                    EXPECT_NEAR(frame_energy_db(got.pcm, kDamaged, values),
                                frame_energy_db(want.pcm, kDamaged, values), 3.0);
                    // Concealment carries the overlap on: the second frame
                    // after is the clean one.
                    EXPECT_TRUE(std::equal(got.pcm.begin() + (kDamaged + 2) * values, got.pcm.end(),
                                           want.pcm.begin() + (kDamaged + 2) * values));
                }
            }
        }
    }
}

// A LOAS element's payloads are blocks of one unit: a damaged one (bytes
// that are no raw data block) is concealed in its place, the element's
// other payloads decode as they do clean, and from the second block after
// it on the decode is the clean one.
TEST(LibraryDamage, ADamagedLoasPayloadKeepsItsPlaceInItsElement) {
    constexpr size_t kPerElement = 4;
    const StreamFrames stream = load_frames(kData + "/sample.aac");
    ASSERT_EQ(stream.rate, 22050u);
    ASSERT_GT(stream.units.size(), 3 * kPerElement);
    LatmMuxFields mux;
    mux.sub_frames = kPerElement - 1;
    mux.asc = {{2, 5}, {7, 4}, {2, 4}, {0, 3}};  // AAC LC, 22050 Hz, stereo
    const auto elements = [&](const std::vector<Bytes>& units) {
        std::vector<Bytes> out;
        for (size_t at = 0; at + kPerElement <= units.size(); at += kPerElement) {
            out.push_back(loas_element(latm_element(
                &mux, std::vector<Bytes>(units.begin() + at, units.begin() + at + kPerElement))));
        }
        return out;
    };
    const auto decode = [&](const std::vector<Bytes>& in, std::vector<int>* results) {
        std::vector<int16_t> pcm;
        vellaac_decoder* d = nullptr;
        EXPECT_EQ(vellaac_decoder_create_loas(in[0].data(), in[0].size(), &d), VELLAAC_OK);
        std::vector<int16_t> buffer(VELLAAC_MAX_FRAME_SAMPLES);
        for (const Bytes& e : in) {
            EXPECT_EQ(vellaac_decode(d, e.data(), e.size(), buffer.data(), buffer.size()),
                      static_cast<int>(1024 * kPerElement));
            results->push_back(vellaac_decoder_last_result(d));
            pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + 2 * 1024 * kPerElement);
        }
        vellaac_decoder_destroy(d);
        return pcm;
    };
    std::vector<int> clean_results, results;
    const std::vector<int16_t> clean = decode(elements(stream.units), &clean_results);
    std::vector<Bytes> units = stream.units;
    const size_t damaged = kPerElement + 1;  // the second payload of the second element
    for (size_t i = 0; i < units[damaged].size(); ++i) {
        units[damaged][i] = static_cast<uint8_t>(i * 97 + 13);
    }
    const std::vector<int16_t> got = decode(elements(units), &results);
    ASSERT_EQ(got.size(), clean.size());
    for (size_t e = 0; e < results.size(); ++e) {
        EXPECT_EQ(clean_results[e], VELLAAC_OK) << e;
        EXPECT_EQ(results[e], e == 1 ? VELLAAC_CONCEALED : VELLAAC_OK) << e;
    }
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + damaged * kFrameValues, clean.begin()));
    EXPECT_FALSE(same_frame(got, damaged, clean, damaged));
    EXPECT_NEAR(frame_energy_db(got, damaged), frame_energy_db(clean, damaged), 3.0);
    EXPECT_TRUE(std::equal(got.begin() + (damaged + 2) * kFrameValues, got.end(),
                           clean.begin() + (damaged + 2) * kFrameValues));
}

// A unit known lost gives 1024 samples of each of the output's channels,
// which a mix may make more or fewer than the stream's: the buffer must hold
// those, and one value less is refused, writing nothing.
TEST(LibraryDamage, LostUnitsFillTheOutputsChannels) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const std::vector<Bytes> frames = crc_frames(layout.file);
        ASSERT_GT(frames.size(), kDamaged);
        const size_t values = 1024 * layout.channels;
        vellaac_decoder* d = nullptr;
        ASSERT_EQ(vellaac_decoder_create_adts(frames[0].data(), frames[0].size(), &d), VELLAAC_OK);
        ASSERT_EQ(vellaac_decoder_set_downmix(d, layout.downmix), VELLAAC_OK);
        ASSERT_EQ(vellaac_decoder_channels(d), layout.channels);
        std::vector<int16_t> pcm(VELLAAC_MAX_FRAME_SAMPLES);
        for (size_t i = 0; i < kDamaged; ++i) {
            EXPECT_EQ(vellaac_decode(d, frames[i].data(), frames[i].size(), pcm.data(), pcm.size()),
                      1024);
        }
        // Exactly as large as asked, so that a write beyond it is caught.
        std::vector<int16_t> short_by_one(values - 1, 7);
        EXPECT_EQ(vellaac_conceal(d, short_by_one.data(), short_by_one.size()),
                  VELLAAC_ERROR_BUFFER_TOO_SMALL);
        EXPECT_TRUE(std::all_of(short_by_one.begin(), short_by_one.end(),
                                [](int16_t v) { return v == 7; }));
        std::vector<int16_t> exact(values);
        EXPECT_EQ(vellaac_conceal(d, exact.data(), exact.size()), 1024);
        EXPECT_EQ(vellaac_decoder_last_result(d), VELLAAC_CONCEALED);
        EXPECT_GT(frame_energy_db(exact, 0, values), -60.0);
        std::vector<float> exact_float(values);
        EXPECT_EQ(vellaac_conceal_float(d, exact_float.data(), exact_float.size()), 1024);
        vellaac_decoder_destroy(d);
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

// The object's output of each buffer, through output buffers of the size it
// asks for; a buffer refused fails the test.
Bytes object_output(IMediaObject* object, const std::vector<Bytes>& buffers) {
    HRESULT failure = S_OK;
    const Bytes bytes = decode_output(object, buffers, &failure);
    EXPECT_EQ(failure, S_OK);
    return bytes;
}

// The same as 16-bit samples.
std::vector<int16_t> object_pcm(IMediaObject* object, const std::vector<Bytes>& buffers) {
    return to_samples(object_output(object, buffers));
}

// 5.1 under its own type and under the stereo downmix type, concealing: a
// frame whose CRC fails is concealed in every channel of the output at the
// clean frame's level, the frames from the second after it on are the clean
// ones, the frame layout stays the stream's, and a unit marked lost gives a
// whole buffer of the output's channels.
TEST(MediaObjectDamage, EveryChannelOfTheOutputConcealed) {
    const std::vector<Bytes> clean = crc_frames("/multichannel/c6_32k.aac");
    ASSERT_GT(clean.size(), kDamaged + 3);
    std::vector<Bytes> frames = clean;
    frames[kDamaged][9 + 12] ^= 0x01;
    struct Case {
        const char* name;
        DWORD output_index;
        size_t channels;
    };
    for (const Case& c : {Case{"5.1", 0, 6}, Case{"stereo downmix", 1, 2}}) {
        SCOPED_TRACE(c.name);
        auto open = [&c] {
            Ref<IMediaObject> object = create_object();
            MediaType input;
            make_input_type(&input, 32000, 6);
            EXPECT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
            MediaType output;
            EXPECT_EQ(object->GetOutputType(0, c.output_index, output.get()), S_OK);
            EXPECT_EQ(object->SetOutputType(0, output.get(), 0), S_OK);
            EXPECT_EQ(query<IAacDecoderErrorHandling>(object.get(), IID_IAacDecoderErrorHandling)
                          ->SetErrorMode(kAacErrorModeConceal),
                      S_OK);
            return object;
        };
        const size_t values = 1024 * c.channels;
        const std::vector<int16_t> want = object_pcm(open().get(), clean);
        ASSERT_EQ(want.size(), clean.size() * values);

        Ref<IMediaObject> object = open();
        const std::vector<int16_t> got = object_pcm(object.get(), frames);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + kDamaged * values, want.begin()));
        EXPECT_FALSE(same_frame(got, kDamaged, want, kDamaged - 1, values));
        EXPECT_NEAR(frame_energy_db(got, kDamaged, values), frame_energy_db(want, kDamaged, values),
                    3.0);
        EXPECT_TRUE(std::equal(got.begin() + (kDamaged + 2) * values, got.end(),
                               want.begin() + (kDamaged + 2) * values));

        Ref<IAacDecoderStatus2> status =
            query<IAacDecoderStatus2>(object.get(), IID_IAacDecoderStatus2);
        Ref<IAacDecoderLayout> layout =
            query<IAacDecoderLayout>(object.get(), IID_IAacDecoderLayout);
        Ref<IAacDecoderErrorHandling> errors =
            query<IAacDecoderErrorHandling>(object.get(), IID_IAacDecoderErrorHandling);
        ASSERT_EQ(errors->MarkNextInputDamaged(), S_OK);
        const std::vector<int16_t> lost = object_pcm(object.get(), {Bytes{}});
        EXPECT_EQ(lost.size(), values);
        EXPECT_GT(frame_energy_db(lost, 0, values), -60.0);
        uint32_t decoded = 0, not_decoded = 0, concealed = 0;
        EXPECT_EQ(status->GetFrameCounts(&decoded, &not_decoded), S_OK);
        EXPECT_EQ(status->GetConcealedFrames(&concealed), S_OK);
        EXPECT_EQ(decoded, frames.size() - 1);
        EXPECT_EQ(not_decoded, 2u);
        EXPECT_EQ(concealed, 2u);
        uint32_t channels = 0, mask = 0;
        EXPECT_EQ(layout->GetFrameLayout(&channels, &mask), S_OK);
        EXPECT_EQ(channels, 6u);
        EXPECT_EQ(mask, 0x3Fu);
    }
}

// Under the float output type a unit not decoded stands in as it does under
// 16-bit PCM, in each error mode: the floats are the 16-bit samples, the
// stand-in (concealed, repeated or silent) included, within the rounding.
TEST(MediaObjectDamage, FloatOutputStandsInAsPcmDoes) {
    std::vector<Bytes> frames = crc_frames();
    frames[kDamaged][9 + 12] ^= 0x01;
    for (uint32_t mode : {kAacErrorModeRepeatPrevious, kAacErrorModeConceal, kAacErrorModeZeros}) {
        SCOPED_TRACE(mode);
        // Stereo offers 16-bit PCM first, then floats.
        Bytes outputs[2];
        for (DWORD index : {0u, 1u}) {
            Ref<IMediaObject> object = create_object();
            MediaType input;
            make_input_type(&input, 22050, 2);  // sample.aac's
            ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
            MediaType output;
            ASSERT_EQ(object->GetOutputType(0, index, output.get()), S_OK);
            ASSERT_EQ(object->SetOutputType(0, output.get(), 0), S_OK);
            ASSERT_EQ(query<IAacDecoderErrorHandling>(object.get(), IID_IAacDecoderErrorHandling)
                          ->SetErrorMode(mode),
                      S_OK);
            outputs[index] = object_output(object.get(), frames);
        }
        ASSERT_EQ(outputs[0].size(), frames.size() * kFrameValues * sizeof(int16_t));
        ASSERT_EQ(outputs[1].size(), 2 * outputs[0].size());
        std::vector<int16_t> pcm(outputs[0].size() / 2);
        std::memcpy(pcm.data(), outputs[0].data(), outputs[0].size());
        EXPECT_EQ(frame_energy_db(pcm, kDamaged) <= -90.0, mode == kAacErrorModeZeros);
        for (size_t i = 0; i < frames.size() * kFrameValues; ++i) {
            int16_t want;
            float got;
            std::memcpy(&want, outputs[0].data() + 2 * i, sizeof want);
            std::memcpy(&got, outputs[1].data() + 4 * i, sizeof got);
            ASSERT_NEAR(got * 32768.0f, want, 1.0f) << "value " << i;
        }
    }
}

}  // namespace
