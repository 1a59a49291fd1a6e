// The input subtypes the media object takes besides the raw AAC one:
// MEDIASUBTYPE_MPEG_ADTS_AAC (ADTS frames) and MEDIASUBTYPE_MPEG_HEAAC (an
// HEAACWAVEINFO and its AudioSpecificConfig; bare units, ADTS frames or LOAS
// elements by its payload type).  Each way of carrying a stream decodes to
// the PCM of its bare units under the raw subtype.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/container_builders.h"
#include "tests/media_object_fixture.h"

namespace {

using namespace vellaac::test;

// The tests build each path as kData + "/" + name, so the macro has to give a directory without
// the separator.
const std::string kData = VELLAAC_TEST_DATA;

// Values of the payload type field of an HEAACWAVEINFO, as handed to make_he_aac_input_type. ADIF
// is here to be refused: its row carries the same configuration as an accepted one and still
// expects DMO_E_INVALIDTYPE, as does the unnamed value 4.
constexpr uint16_t kPayloadRaw = 0;
constexpr uint16_t kPayloadAdts = 1;
constexpr uint16_t kPayloadAdif = 2;
constexpr uint16_t kPayloadLoas = 3;

TEST(MediaObjectSubtypes, OfferedInTheOrderTheyAreRegistered) {
    Ref<IMediaObject> object = create_object();
    const GUID expected[] = {kMediaSubtypeRawAac1, kMediaSubtypeMpegAdtsAac,
                             kMediaSubtypeMpegHeAac};
    for (DWORD i = 0; i < 3; ++i) {
        DMO_MEDIA_TYPE offered;
        // The assertion stops the test before a record that was not filled in is compared or
        // handed to MoFreeMediaType, which would free whatever pointer lay there.
        ASSERT_EQ(object->GetInputType(0, i, &offered), S_OK) << i;
        EXPECT_EQ(offered.majortype, MEDIATYPE_Audio);
        EXPECT_EQ(offered.subtype, expected[i]) << i;
        EXPECT_EQ(offered.pbFormat, nullptr);
        MoFreeMediaType(&offered);
    }
    // The index past the last type is reported even for a null record, so the end of the list can
    // be found without taking a type.
    EXPECT_EQ(object->GetInputType(0, 3, nullptr), DMO_E_NO_MORE_ITEMS);
}

// One input type and the verdict on it. make gets an empty MediaType and builds the whole type.
// Refused rows leave rate and channels at 0, since the test returns before it reads them.
struct SubtypeCase {
    const char* what;
    std::function<void(MediaType*)> make;
    HRESULT expected;
    // The PCM type offered once the input type is set: its rate and channels.
    uint32_t rate = 0;
    uint16_t channels = 0;
};

// GoogleTest finds this through the parameter's type, so it has to stay in the namespace of
// SubtypeCase; without it a failure would print the struct as raw bytes.
void PrintTo(const SubtypeCase& c, std::ostream* os) {
    *os << c.what;
}

// An AudioSpecificConfig of AAC Main (object type 1) at 44.1 kHz in stereo.
const std::vector<uint8_t> kMainConfig = {0x0A, 0x10};
// HE-AAC signalled explicitly (object type 5): a 22.05 kHz core, 44.1 kHz
// out, stereo, then the core's object type (AAC LC).
const std::vector<uint8_t> kHeConfig = {0x2B, 0x92, 0x08, 0x00};

// The hand-written configurations hold 5 bits of object type, 4 of rate index and 4 of channel
// configuration. 0x0A 0x10 reads as 1, 4 (44100 Hz), 2. 0x2B 0x92 0x08 reads as 5, 7 (22050 Hz),
// 2, then 4 for the output rate and 2 for AAC LC. {0x12} ends after object type 2 and three of the
// four rate bits.
const SubtypeCase kSubtypes[] = {
    {"ADTS subtype",
     [](MediaType* t) {
         // make_input_type sets the raw AAC subtype, so the subtype has to be replaced after the
         // call, not before it.
         make_input_type(t, 44100, 2);
         (*t)->subtype = kMediaSubtypeMpegAdtsAac;
     },
     S_OK, 44100, 2},
    {"HE-AAC bare units",
     [](MediaType* t) { make_he_aac_input_type(t, 44100, 2, kPayloadRaw, lc_config(44100, 2)); },
     S_OK, 44100, 2},
    {"HE-AAC ADTS without a config",
     [](MediaType* t) { make_he_aac_input_type(t, 32000, 1, kPayloadAdts, {}); }, S_OK, 32000, 1},
    {"HE-AAC LOAS", [](MediaType* t) { make_he_aac_input_type(t, 44100, 2, kPayloadLoas, {}); },
     S_OK, 44100, 2},
    // The configuration, not the WAVEFORMATEX, says what the stream is.
    {"HE-AAC config over the WAVEFORMATEX",
     [](MediaType* t) { make_he_aac_input_type(t, 48000, 2, kPayloadRaw, lc_config(16000, 1)); },
     S_OK, 16000, 1},
    // Explicit SBR: the full rate (twice the core's 22050 Hz) offered first.
    {"explicit HE-AAC config",
     [](MediaType* t) { make_he_aac_input_type(t, 44100, 2, kPayloadRaw, kHeConfig); }, S_OK, 44100,
     2},
    {"bare units without a config",
     [](MediaType* t) { make_he_aac_input_type(t, 44100, 2, kPayloadRaw, {}); }, DMO_E_INVALIDTYPE},
    {"ADIF payload",
     [](MediaType* t) { make_he_aac_input_type(t, 44100, 2, kPayloadAdif, lc_config(44100, 2)); },
     DMO_E_INVALIDTYPE},
    {"payload type 4",
     [](MediaType* t) { make_he_aac_input_type(t, 44100, 2, 4, lc_config(44100, 2)); },
     DMO_E_INVALIDTYPE},
    {"structure type 1",
     [](MediaType* t) { make_he_aac_input_type(t, 44100, 2, kPayloadRaw, lc_config(44100, 2), 1); },
     DMO_E_INVALIDTYPE},
    {"AAC Main config",
     [](MediaType* t) { make_he_aac_input_type(t, 44100, 2, kPayloadRaw, kMainConfig); },
     DMO_E_INVALIDTYPE},
    {"config cut short",
     [](MediaType* t) { make_he_aac_input_type(t, 44100, 2, kPayloadRaw, {0x12}); },
     DMO_E_INVALIDTYPE},
    {"HEAACWAVEINFO cut short",
     [](MediaType* t) {
         make_input_type(t, 44100, 2);
         (*t)->subtype = kMediaSubtypeMpegHeAac;
         // Half of the 12 bytes that follow the WAVEFORMATEX in an HEAACWAVEINFO: payload type 0,
         // profile level 0xFE and structure type 0, with both reserved fields cut off.
         append_to_format(t, {0, 0, 0xFE, 0, 0, 0});
     },
     DMO_E_INVALIDTYPE},
    {"cbSize beyond the block",
     [](MediaType* t) {
         make_he_aac_input_type(t, 44100, 2, kPayloadRaw, lc_config(44100, 2));
         (*t)->cbFormat = sizeof(WAVEFORMATEX) + 13;
     },
     DMO_E_INVALIDTYPE},
    // The configuration says what the stream is, whatever the WAVEFORMATEX.
    {"6 channels in the config",
     [](MediaType* t) {
         // 0x11 0xB0 reads as object type 2, rate index 3 (48000 Hz), channel configuration 6,
         // against the 2 channels of the WAVEFORMATEX.
         make_he_aac_input_type(t, 48000, 2, kPayloadRaw, {0x11, 0xB0});
     },
     S_OK, 48000, 6},
    {"a reserved channel configuration",
     [](MediaType* t) {
         // One step of the same field further: 0x11 0xC0 has channel configuration 8. The valid
         // stereo WAVEFORMATEX is no fallback for it.
         make_he_aac_input_type(t, 48000, 2, kPayloadRaw, {0x11, 0xC0});
     },
     DMO_E_INVALIDTYPE},
};

class Subtypes : public ::testing::TestWithParam<SubtypeCase> {};

// The test-only call comes first, while the object has no type, so its verdict cannot lean on what
// the real call sets. For accepted types the first offered output type shows how the format block
// was read, and it has to be settable as it was offered.
TEST_P(Subtypes, AreTakenAsTheirFormatBlockSays) {
    const SubtypeCase& c = GetParam();
    Ref<IMediaObject> object = create_object();
    MediaType type;
    c.make(&type);
    EXPECT_EQ(object->SetInputType(0, type.get(), DMO_SET_TYPEF_TEST_ONLY), c.expected);
    EXPECT_EQ(object->SetInputType(0, type.get(), 0), c.expected);
    if (c.expected != S_OK) return;
    MediaType offered;
    ASSERT_EQ(object->GetOutputType(0, 0, offered.get()), S_OK);
    EXPECT_EQ(offered.wave().nSamplesPerSec, c.rate);
    EXPECT_EQ(offered.wave().nChannels, c.channels);
    EXPECT_EQ(object->SetOutputType(0, offered.get(), 0), S_OK);
}

INSTANTIATE_TEST_SUITE_P(MediaObject, Subtypes, ::testing::ValuesIn(kSubtypes),
                         [](const ::testing::TestParamInfo<SubtypeCase>& info) {
                             // GoogleTest allows letters, digits and underscores in a parameter's
                             // name and wants each name once, so the descriptions go through
                             // test_name_of and must stay distinct after it.
                             return test_name_of(info.param.what);
                         });

// A stream as each subtype carries it.
struct Carriage {
    const char* what;
    // make_type and buffers have to agree: the type announces the framing that the buffers then
    // use. Each buffer goes to the object as one input.
    std::function<void(MediaType*, const StreamFrames&)> make_type;
    std::function<Buffers(const StreamFrames&)> buffers;
};

void PrintTo(const Carriage& c, std::ostream* os) {
    *os << c.what;
}

// The position of a rate in the AAC table, as the 4-bit field of an AudioSpecificConfig holds it:
// 44100 gives 4.
int rate_index(uint32_t rate) {
    return vellaac::sampling_frequency_index_for_rate(rate);
}

// One LOAS element per unit, its StreamMuxConfig in every config_every-th.
Buffers loas_elements(const StreamFrames& s, size_t config_every, size_t first_config = 0) {
    LatmMuxFields mux;
    // Pairs of a value and its width in bits, 16 bits in all: object type 2 (AAC LC), rate index,
    // channel configuration, three zero flags. 44100 Hz stereo comes to 0x12 0x10. The channel
    // count can stand for the configuration because the two agree from 1 to 6.
    mux.asc = {{2, 5}, {static_cast<uint32_t>(rate_index(s.rate)), 4}, {s.channels, 4}, {0, 3}};
    Buffers elements;
    for (size_t i = 0; i < s.units.size(); ++i) {
        // With config_every 8 and first_config 5 the configuration rides in elements 5, 13, 21.
        // The first test keeps the unsigned difference from wrapping, and config_every must not be
        // 0.
        const bool config = i >= first_config && (i - first_config) % config_every == 0;
        elements.push_back(loas_element(latm_element(config ? &mux : nullptr, {s.units[i]})));
    }
    return elements;
}

const Carriage kCarriages[] = {
    {"ADTS subtype",
     [](MediaType* t, const StreamFrames& s) {
         make_input_type(t, s.rate, s.channels);
         (*t)->subtype = kMediaSubtypeMpegAdtsAac;
     },
     [](const StreamFrames& s) { return s.frames; }},
    {"HE-AAC ADTS",
     [](MediaType* t, const StreamFrames& s) {
         make_he_aac_input_type(t, s.rate, s.channels, kPayloadAdts, {});
     },
     [](const StreamFrames& s) { return s.frames; }},
    {"HE-AAC bare units",
     [](MediaType* t, const StreamFrames& s) {
         make_he_aac_input_type(t, s.rate, s.channels, kPayloadRaw, lc_config(s.rate, s.channels));
     },
     [](const StreamFrames& s) { return s.units; }},
    {"HE-AAC LOAS",
     [](MediaType* t, const StreamFrames& s) {
         make_he_aac_input_type(t, s.rate, s.channels, kPayloadLoas, {});
     },
     [](const StreamFrames& s) { return loas_elements(s, 8); }},
    // Joined mid-stream: the elements before the first StreamMuxConfig use
    // the format block's configuration.
    {"HE-AAC LOAS joined late",
     [](MediaType* t, const StreamFrames& s) {
         // loas_elements(s, 8, 5) leaves elements 0 to 4 without a StreamMuxConfig, so here the
         // format block has to carry one, unlike in the row above.
         make_he_aac_input_type(t, s.rate, s.channels, kPayloadLoas, lc_config(s.rate, s.channels));
     },
     [](const StreamFrames& s) { return loas_elements(s, 8, 5); }},
    // Two sub-frames an element: two output buffers for each input.
    {"HE-AAC LOAS two units an element",
     [](MediaType* t, const StreamFrames& s) {
         make_he_aac_input_type(t, s.rate, s.channels, kPayloadLoas, {});
     },
     [](const StreamFrames& s) {
         LatmMuxFields mux;
         // The field counts sub-frames less one, so 1 announces two units.
         mux.sub_frames = 1;
         mux.asc = {
             {2, 5}, {static_cast<uint32_t>(rate_index(s.rate)), 4}, {s.channels, 4}, {0, 3}};
         Buffers elements;
         // An odd last unit is left out, and the index steps over units, so i % 8 == 0 puts the
         // configuration in every fourth element.
         for (size_t i = 0; i + 1 < s.units.size(); i += 2) {
             elements.push_back(loas_element(
                 latm_element(i % 8 == 0 ? &mux : nullptr, {s.units[i], s.units[i + 1]})));
         }
         return elements;
     }},
};

class Carriages : public ::testing::TestWithParam<Carriage> {};

TEST_P(Carriages, DecodeAsTheRawSubtypeDoes) {
    const Carriage& c = GetParam();
    for (const char* name : {"sample", "tones8s"}) {
        SCOPED_TRACE(name);
        const StreamFrames stream = load_frames(kData + "/" + name + ".aac");
        ASSERT_FALSE(stream.units.empty());
        Ref<IMediaObject> raw = create_object();
        ASSERT_EQ(set_types(raw.get(), stream.rate, stream.channels, true), S_OK);
        const Buffers buffers = c.buffers(stream);
        // Units that ride in pairs: the whole pairs.
        const size_t units = c.what == std::string("HE-AAC LOAS two units an element")
                                 ? stream.units.size() / 2 * 2
                                 : stream.units.size();
        // The reference runs over the units that the carriage also holds: of 7 units the paired
        // carriage takes 6, in three elements, and a reference of all 7 would be longer than its
        // PCM.
        const std::vector<int16_t> want = decode_blocks(raw.get(), stream.units, 0, units);

        Ref<IMediaObject> object = create_object();
        MediaType input;
        c.make_type(&input, stream);
        ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
        MediaType output;
        make_output_type(&output, stream.rate, stream.channels);
        ASSERT_EQ(object->SetOutputType(0, output.get(), 0), S_OK);
        // Starts at S_OK, so the check after decoding passes only if decode_blocks recorded no
        // other result.
        HRESULT failure = S_OK;
        EXPECT_EQ(decode_blocks(object.get(), buffers, 0, buffers.size(), &failure), want);
        EXPECT_EQ(failure, S_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(MediaObject, Carriages, ::testing::ValuesIn(kCarriages),
                         [](const ::testing::TestParamInfo<Carriage>& info) {
                             return test_name_of(info.param.what);
                         });

// What a buffer that does not hold what the type says gives: nothing held,
// and the stream goes on.
TEST(MediaObjectSubtypes, BuffersThatAreNotWhatTheTypeSaysAreRefused) {
    const StreamFrames stream = load_frames(kData + "/sample.aac");
    // payload picks both the input type and the set of good buffers fed around the bad one.
    struct Row {
        const char* what;
        uint16_t payload;
        std::vector<uint8_t> buffer;
        HRESULT expected;
        bool first = false;  // the stream's first buffer
    };
    // A configuration in each element lets decoding start or resume at any of them, which the last
    // step of each row needs.
    Buffers loas = loas_elements(stream, 1);
    std::vector<uint8_t> cut = loas[1];
    // One byte less than the length in the element's header promises.
    cut.pop_back();
    std::vector<uint8_t> no_config = loas_element(latm_element(nullptr, {stream.units[0]}));
    // A StreamMuxConfig at 8 kHz under a 44.1 kHz input type.
    LatmMuxFields other_rate;
    // Rate index 11 is 8000 Hz; everything else is a well-formed AAC LC stereo configuration, so
    // the rate alone is wrong.
    other_rate.asc = {{2, 5}, {11, 4}, {2, 4}, {0, 3}};
    const std::vector<uint8_t> at_8000 = loas_element(latm_element(&other_rate, {stream.units[0]}));
    const Row rows[] = {
        {"a bare unit where ADTS frames are due", kPayloadAdts, stream.units[1], S_FALSE},
        {"a LOAS element cut short", kPayloadLoas, cut, E_INVALIDARG},
        {"an ADTS frame where LOAS elements are due", kPayloadLoas, stream.frames[1], E_INVALIDARG},
        {"a LOAS element before any configuration", kPayloadLoas, no_config, E_INVALIDARG, true},
        {"a LOAS element of another rate", kPayloadLoas, at_8000, E_INVALIDARG},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Ref<IMediaObject> object = create_object();
        MediaType input;
        make_he_aac_input_type(&input, stream.rate, stream.channels, row.payload, {});
        ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
        MediaType output;
        make_output_type(&output, stream.rate, stream.channels);
        ASSERT_EQ(object->SetOutputType(0, output.get(), 0), S_OK);
        const Buffers& good = row.payload == kPayloadLoas ? loas : stream.frames;
        // A good buffer first puts the object in mid-stream. The row marked first skips it, since
        // an element without a configuration could otherwise use the one received before.
        if (!row.first) decode_blocks(object.get(), good, 0, 1);
        TestBuffer in(row.buffer);
        EXPECT_EQ(object->ProcessInput(0, &in, DMO_INPUT_DATA_BUFFERF_TIME, 0, 0), row.expected);
        DWORD status = 0;
        ASSERT_EQ(object->GetInputStatus(0, &status), S_OK);
        // Input is still accepted, so the refused buffer was not kept waiting for an output call.
        EXPECT_EQ(status, static_cast<DWORD>(DMO_INPUT_STATUSF_ACCEPT_DATA));
        // The next good buffer decodes.
        EXPECT_EQ(decode_blocks(object.get(), good, 2, 3).size(), 1024u * stream.channels);
    }
}

}  // namespace
