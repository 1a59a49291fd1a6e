// HE-AAC v1 and v2 through every front end: the project's own HE-AAC
// streams (tests/data/he) in ADTS, as bare access units under each form of
// configuration, in M4A and LATM files, decoded by libvellaac, the media
// object and the vellaac program, each at the full rate, at the reference's
// length and within 85 dB of ffmpeg's decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "decoder/latm.h"
#include "tests/container_builders.h"
#include "tests/he_streams.h"
#include "tests/library_example.h"
#include "tests/media_object_fixture.h"
#include "tests/mp4_builder.h"
#include "tests/sbr_stream.h"
#include "tests/scratch_dir.h"
#include "vellaac/vellaac.h"

namespace vellaac::test {
namespace {

constexpr HeSignalling kSignallings[] = {HeSignalling::kImplicit, HeSignalling::kHierarchical,
                                         HeSignalling::kSyncExtension};

// Decodes units (bare, or ADTS frames) through d, appending the output;
// also checks what the decoder reports once a unit has decoded.
std::vector<int16_t> library_decode(vellaac_decoder* d, const std::vector<std::vector<uint8_t>>& in,
                                    int* errors) {
    std::vector<int16_t> out;
    std::vector<int16_t> pcm(VELLAAC_MAX_FRAME_SAMPLES);
    for (const std::vector<uint8_t>& unit : in) {
        const int n = vellaac_decode(d, unit.data(), unit.size(), pcm.data(), pcm.size());
        if (n < 0) {
            ++*errors;
            continue;
        }
        out.insert(out.end(), pcm.begin(), pcm.begin() + n * vellaac_decoder_channels(d));
    }
    return out;
}

void expect_matches(const HeStreamData& d, const std::vector<int16_t>& got) {
    ASSERT_EQ(got.size(), d.reference.size());
    EXPECT_GE(snr_db(d.reference, got), 85.0);
}

void expect_reports(vellaac_decoder* d, const HeStreamCase& c, const HeStreamData& data) {
    EXPECT_EQ(vellaac_decoder_object_type(d), c.object_type);
    EXPECT_EQ(vellaac_decoder_sample_rate(d), data.output_rate);
    EXPECT_EQ(vellaac_decoder_channels(d), static_cast<uint32_t>(c.output_channels));
    EXPECT_EQ(vellaac_decoder_channel_mask(d), 0x3u);
}

std::vector<std::vector<uint8_t>> bare_units(const HeStreamData& d) {
    std::vector<std::vector<uint8_t>> units;
    for (const AccessUnit& u : d.units) units.push_back(u.bytes);
    return units;
}

std::vector<std::vector<uint8_t>> adts_frames(const std::vector<uint8_t>& adts) {
    std::vector<std::vector<uint8_t>> frames;
    for (size_t pos = 0; pos + 7 <= adts.size();) {
        const size_t length = static_cast<size_t>(adts_frame_length(adts.data() + pos));
        if (length < 7 || pos + length > adts.size()) break;
        frames.emplace_back(adts.begin() + static_cast<std::ptrdiff_t>(pos),
                            adts.begin() + static_cast<std::ptrdiff_t>(pos + length));
        pos += length;
    }
    return frames;
}

// The README's example, and a decoder made from the first header alone:
// ADTS signals nothing, the first frame shows SBR (and PS).
TEST(HeLibrary, AdtsStreamsDecodeAtTheFullRate) {
    for (const HeStreamCase& c : kHeStreamCases) {
        SCOPED_TRACE(c.name);
        const HeStreamData d = load_he_stream(c);
        ASSERT_FALSE(d.units.empty());
        expect_matches(d, library_example_decode(d.adts));

        const std::vector<std::vector<uint8_t>> frames = adts_frames(d.adts);
        for (size_t given : {frames[0].size(), size_t{7}}) {
            SCOPED_TRACE("create_adts given " + std::to_string(given) + " bytes");
            vellaac_decoder* dec = nullptr;
            ASSERT_EQ(vellaac_decoder_create_adts(frames[0].data(), given, &dec), VELLAAC_OK);
            // Given the whole frame the decoder knows the stream at once.
            if (given > 7) expect_reports(dec, c, d);
            int errors = 0;
            expect_matches(d, library_decode(dec, frames, &errors));
            EXPECT_EQ(errors, 0);
            expect_reports(dec, c, d);
            vellaac_decoder_destroy(dec);
        }
    }
}

// Bare access units under every form of configuration: explicit signalling
// is known from creation, a configuration of AAC LC alone detects SBR from
// the first unit where asked to and otherwise decodes the core as before.
TEST(HeLibrary, ConfigurationsOfEveryFormDecodeAtTheFullRate) {
    for (const HeStreamCase& c : kHeStreamCases) {
        const HeStreamData d = load_he_stream(c);
        ASSERT_FALSE(d.units.empty()) << c.name;
        const std::vector<std::vector<uint8_t>> units = bare_units(d);
        for (HeSignalling s : kSignallings) {
            SCOPED_TRACE(std::string(c.name) + ", " + signalling_name(s));
            const std::vector<uint8_t> config = he_config(d, c.object_type, s);
            const bool implicit = s == HeSignalling::kImplicit;
            vellaac_decoder* dec = nullptr;
            ASSERT_EQ(vellaac_decoder_create_config_flags(config.data(), config.size(),
                                                          implicit ? VELLAAC_DETECT_SBR : 0, &dec),
                      VELLAAC_OK);
            if (!implicit) expect_reports(dec, c, d);
            int errors = 0;
            expect_matches(d, library_decode(dec, units, &errors));
            EXPECT_EQ(errors, 0);
            expect_reports(dec, c, d);
            // After a reset the stream decodes the same again.
            ASSERT_EQ(vellaac_decoder_reset(dec), VELLAAC_OK);
            expect_matches(d, library_decode(dec, units, &errors));
            vellaac_decoder_destroy(dec);
        }
        // Without the flag, a configuration of AAC LC is AAC LC: the core
        // alone, exactly as a decoder of the core gives it.
        SCOPED_TRACE(std::string(c.name) + ", AAC LC");
        const std::vector<uint8_t> lc = he_config(d, c.object_type, HeSignalling::kImplicit);
        vellaac_decoder* dec = nullptr;
        ASSERT_EQ(vellaac_decoder_create_config(lc.data(), lc.size(), &dec), VELLAAC_OK);
        int errors = 0;
        const std::vector<int16_t> core = library_decode(dec, units, &errors);
        EXPECT_EQ(vellaac_decoder_object_type(dec), 2);
        EXPECT_EQ(vellaac_decoder_sample_rate(dec), d.core_rate);
        vellaac_decoder_destroy(dec);
        EXPECT_EQ(core, decode_he_adts(d.adts, DecoderLimits{2, 0}).pcm);
    }
}

// The buffer rules at the full rate: a unit needs room for 2048 samples of
// each output channel.  A decoder that learns from its first unit that the
// stream is HE-AAC refuses a buffer too small for it, decoding nothing: the
// same unit then decodes as the stream's first.
TEST(HeLibrary, BuffersTooSmallForTheFullRateAreRefused) {
    const HeStreamData d = load_he_stream(kHeStreamCases[3]);  // PS: 1 channel becomes 2
    ASSERT_FALSE(d.units.empty());
    const std::vector<uint8_t> lc = he_config(d, 29, HeSignalling::kImplicit);
    const std::vector<std::vector<uint8_t>> units = bare_units(d);
    vellaac_decoder* dec = nullptr;
    ASSERT_EQ(vellaac_decoder_create_config_flags(lc.data(), lc.size(), VELLAAC_DETECT_SBR, &dec),
              VELLAAC_OK);
    EXPECT_EQ(vellaac_decoder_channels(dec), 1u);
    EXPECT_EQ(vellaac_decoder_sample_rate(dec), d.core_rate);
    std::vector<int16_t> pcm(2 * VELLAAC_HE_FRAME_SAMPLES);
    for (size_t capacity : {size_t{VELLAAC_FRAME_SAMPLES}, size_t{2 * VELLAAC_FRAME_SAMPLES},
                            size_t{2 * VELLAAC_HE_FRAME_SAMPLES - 1}}) {
        SCOPED_TRACE(capacity);
        EXPECT_EQ(vellaac_decode(dec, units[0].data(), units[0].size(), pcm.data(), capacity),
                  VELLAAC_ERROR_BUFFER_TOO_SMALL);
        EXPECT_EQ(vellaac_decoder_channels(dec), 1u);
    }
    std::vector<int16_t> got;
    for (const std::vector<uint8_t>& unit : units) {
        const int n = vellaac_decode(dec, unit.data(), unit.size(), pcm.data(), pcm.size());
        ASSERT_EQ(n, VELLAAC_HE_FRAME_SAMPLES);
        got.insert(got.end(), pcm.begin(), pcm.begin() + 2 * n);
    }
    expect_matches(d, got);
    // Once known, the rule is checked before anything is decoded.
    EXPECT_EQ(vellaac_decode(dec, units[0].data(), units[0].size(), pcm.data(), pcm.size() - 1),
              VELLAAC_ERROR_BUFFER_TOO_SMALL);
    vellaac_decoder_destroy(dec);
}

// The mono downmix (the mean of the two channels, those parametric stereo
// makes among them) and float output at the full rate: 2048 samples a unit,
// the floats as ffmpeg's 16-bit decode gives them.
TEST(HeLibrary, DownmixAndFloatOutputAtTheFullRate) {
    for (const HeStreamCase& c : kHeStreamCases) {
        SCOPED_TRACE(c.name);
        const HeStreamData d = load_he_stream(c);
        ASSERT_FALSE(d.units.empty());
        const std::vector<std::vector<uint8_t>> frames = adts_frames(d.adts);
        vellaac_decoder* mono = nullptr;
        vellaac_decoder* floats = nullptr;
        ASSERT_EQ(vellaac_decoder_create_adts(frames[0].data(), frames[0].size(), &mono),
                  VELLAAC_OK);
        ASSERT_EQ(vellaac_decoder_create_adts(frames[0].data(), frames[0].size(), &floats),
                  VELLAAC_OK);
        ASSERT_EQ(vellaac_decoder_set_downmix(mono, VELLAAC_DOWNMIX_MONO), VELLAAC_OK);
        std::vector<int16_t> pcm(VELLAAC_MAX_FRAME_SAMPLES);
        std::vector<float> fpcm(VELLAAC_MAX_FRAME_SAMPLES);
        std::vector<int16_t> mixed;
        std::vector<float> got;
        for (const std::vector<uint8_t>& f : frames) {
            const int n = vellaac_decode(mono, f.data(), f.size(), pcm.data(), pcm.size());
            ASSERT_EQ(n, VELLAAC_HE_FRAME_SAMPLES);
            mixed.insert(mixed.end(), pcm.begin(), pcm.begin() + n);
            const int m =
                vellaac_decode_float(floats, f.data(), f.size(), fpcm.data(), fpcm.size());
            ASSERT_EQ(m, VELLAAC_HE_FRAME_SAMPLES);
            got.insert(got.end(), fpcm.begin(), fpcm.begin() + 2 * m);
        }
        EXPECT_EQ(vellaac_decoder_channels(mono), 1u);
        vellaac_decoder_destroy(mono);
        vellaac_decoder_destroy(floats);
        // The mono downmix is the mean of the stereo decode's channels, to
        // the rounding.
        ASSERT_EQ(2 * mixed.size(), got.size());
        int most = 0;
        for (size_t i = 0; i < mixed.size(); ++i) {
            const int16_t mean = to_s16(32768.0f * (got[2 * i] + got[2 * i + 1]) / 2);
            most = std::max(most, std::abs(mean - mixed[i]));
        }
        EXPECT_LE(most, 1);
        std::vector<int16_t> rounded(got.size());
        for (size_t i = 0; i < got.size(); ++i) rounded[i] = to_s16(32768.0f * got[i]);
        expect_matches(d, rounded);
    }
}

// Gapless trimming counts samples at the output rate.
TEST(HeLibrary, GaplessTrimmingIsAtTheOutputRate) {
    const HeStreamData d = load_he_stream(kHeStreamCases[0]);
    ASSERT_FALSE(d.units.empty());
    const std::vector<uint8_t> config = he_config(d, 5, HeSignalling::kHierarchical);
    vellaac_decoder* dec = nullptr;
    ASSERT_EQ(vellaac_decoder_create_config(config.data(), config.size(), &dec), VELLAAC_OK);
    const uint32_t delay = 2113;
    const uint64_t length = 20000;
    ASSERT_EQ(vellaac_decoder_set_gapless(dec, delay, length), VELLAAC_OK);
    int errors = 0;
    const std::vector<int16_t> got = library_decode(dec, bare_units(d), &errors);
    vellaac_decoder_destroy(dec);
    const std::vector<int16_t> want(d.reference.begin() + 2 * delay,
                                    d.reference.begin() + 2 * (delay + length));
    ASSERT_EQ(got.size(), want.size());
    EXPECT_GE(snr_db(want, got), 85.0);
}

// The media object: one buffer in, every output buffer of it out, into
// buffers of room for the largest full-rate frame; *failure the first call
// that did not return S_OK.
std::vector<int16_t> object_decode(IMediaObject* object, const Buffers& buffers, HRESULT* failure) {
    *failure = S_OK;
    return decode_blocks(object, buffers, 0, buffers.size(), failure,
                         8 * 2 * VELLAAC_HE_FRAME_SAMPLES);
}

// The LOAS elements of a stream of d's units, one buffer each; the
// StreamMuxConfig in them says AAC LC (implicit signalling).
Buffers loas_elements(const HeStreamData& d) {
    const std::vector<uint8_t> loas =
        build_loas(bare_units(d), d.core_index, d.channel_configuration, 1, 4);
    Buffers elements;
    for (size_t at = 0; at + 3 <= loas.size(); at += 3 + latm_mux_length(&loas[at])) {
        elements.emplace_back(
            loas.begin() + static_cast<std::ptrdiff_t>(at),
            loas.begin() + static_cast<std::ptrdiff_t>(at + 3 + latm_mux_length(&loas[at])));
    }
    return elements;
}

// How a host gives the media object an HE-AAC stream: the input type, the
// buffers, and the output type, which is the one offered first where the
// type's configuration signals SBR, and one the host sets at the full rate
// (and stereo for a mono core) where it does not.
struct ObjectCase {
    const char* what;
    std::function<void(MediaType*, const HeStreamData&, const HeStreamCase&)> input;
    std::function<Buffers(const HeStreamData&)> buffers;
    bool offered_first;  // the full-rate type is offered first
};

const ObjectCase kObjectCases[] = {
    {"ADTS frames, raw subtype",
     [](MediaType* t, const HeStreamData& d, const HeStreamCase&) {
         make_input_type(t, d.core_rate, static_cast<uint16_t>(d.channel_configuration));
     },
     [](const HeStreamData& d) { return adts_frames(d.adts); }, false},
    {"ADTS frames, ADTS subtype",
     [](MediaType* t, const HeStreamData& d, const HeStreamCase&) {
         make_input_type(t, d.core_rate, static_cast<uint16_t>(d.channel_configuration));
         (*t)->subtype = kMediaSubtypeMpegAdtsAac;
     },
     [](const HeStreamData& d) { return adts_frames(d.adts); }, false},
    {"bare units, raw subtype with a config of AAC LC",
     [](MediaType* t, const HeStreamData& d, const HeStreamCase&) {
         make_raw_input_type(t, d.core_rate, static_cast<uint16_t>(d.channel_configuration));
     },
     bare_units, false},
    {"bare units, raw subtype with the sync extension, the output rate in the WAVEFORMATEX",
     [](MediaType* t, const HeStreamData& d, const HeStreamCase& c) {
         make_input_type(t, d.output_rate, static_cast<uint16_t>(d.channel_configuration));
         append_to_format(t, he_config(d, c.object_type, HeSignalling::kSyncExtension));
     },
     bare_units, true},
    {"bare units, HE-AAC subtype with a hierarchical config",
     [](MediaType* t, const HeStreamData& d, const HeStreamCase& c) {
         make_he_aac_input_type(t, d.output_rate, 2, 0,
                                he_config(d, c.object_type, HeSignalling::kHierarchical));
     },
     bare_units, true},
    {"LOAS elements, HE-AAC subtype with a hierarchical config",
     [](MediaType* t, const HeStreamData& d, const HeStreamCase& c) {
         make_he_aac_input_type(t, d.output_rate, 2, 3,
                                he_config(d, c.object_type, HeSignalling::kHierarchical));
     },
     loas_elements, true},
    {"LOAS elements, HE-AAC subtype without a config",
     [](MediaType* t, const HeStreamData& d, const HeStreamCase&) {
         make_he_aac_input_type(t, d.core_rate, static_cast<uint16_t>(d.channel_configuration), 3,
                                {});
     },
     loas_elements, false},
};

TEST(HeMediaObject, DecodesEveryCarriageAtTheFullRate) {
    for (const HeStreamCase& c : kHeStreamCases) {
        const HeStreamData d = load_he_stream(c);
        ASSERT_FALSE(d.units.empty()) << c.name;
        for (const ObjectCase& k : kObjectCases) {
            SCOPED_TRACE(std::string(c.name) + ", " + k.what);
            Ref<IMediaObject> object = create_object();
            ASSERT_TRUE(object);
            MediaType input;
            k.input(&input, d, c);
            ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
            // Today's type (the core's PCM) first where nothing signals SBR,
            // then the full-rate ones; the other way round where the
            // configuration does.
            MediaType first;
            ASSERT_EQ(object->GetOutputType(0, 0, first.get()), S_OK);
            EXPECT_EQ(first.wave().nSamplesPerSec, k.offered_first ? d.output_rate : d.core_rate);
            MediaType output;
            if (k.offered_first) {
                ASSERT_EQ(object->GetOutputType(0, 0, output.get()), S_OK);
            } else {
                make_output_type(&output, d.output_rate, static_cast<uint16_t>(c.output_channels));
            }
            EXPECT_EQ(output.wave().nChannels, c.output_channels);
            ASSERT_EQ(object->SetOutputType(0, output.get(), 0), S_OK);
            DWORD size = 0, alignment = 0;
            ASSERT_EQ(object->GetOutputSizeInfo(0, &size, &alignment), S_OK);
            EXPECT_EQ(size, 2u * VELLAAC_HE_FRAME_SAMPLES * c.output_channels);
            HRESULT failure = S_OK;
            const std::vector<int16_t> got = object_decode(object.get(), k.buffers(d), &failure);
            EXPECT_EQ(failure, S_OK);
            expect_matches(d, got);
            Ref<IAacDecoderLayout> layout;
            ASSERT_EQ(object->QueryInterface(IID_IAacDecoderLayout, layout.out_void()), S_OK);
            uint32_t channels = 0, mask = 0;
            ASSERT_EQ(layout->GetOutputLayout(&channels, &mask), S_OK);
            EXPECT_EQ(channels, static_cast<uint32_t>(c.output_channels));
            EXPECT_EQ(mask, 0x3u);
        }
    }
}

// The core-rate type an HE-AAC stream is offered first without signalling
// gives the AAC core's PCM as it always did; a full-rate type of the core's
// channels for a mono core gives SBR without parametric stereo; an AAC LC
// stream under a full-rate type is its core upsampled through the QMF banks.
TEST(HeMediaObject, TheOutputTypeChoosesTheRate) {
    const HeStreamData ps = load_he_stream(kHeStreamCases[3]);
    ASSERT_FALSE(ps.units.empty());
    const struct {
        const char* what;
        std::vector<uint8_t> stream;
        uint32_t factor;  // the output type's rate over the core's
        uint16_t channels;
        std::vector<int16_t> want;
    } cases[] = {
        {"the core's type", ps.adts, 1, 1, decode_he_adts(ps.adts, DecoderLimits{2, 0}).pcm},
        {"mono at the full rate", ps.adts, 2, 1,
         decode_he_adts(ps.adts, DecoderLimits{2, 0, SbrMode::kFullRate, true}, 1, 0).pcm},
        {"an AAC LC stream at the full rate",
         read_file(std::string(VELLAAC_TEST_DATA) + "/sample.aac"), 2, 2,
         decode_he_adts(read_file(std::string(VELLAAC_TEST_DATA) + "/sample.aac"),
                        DecoderLimits{2, 0, SbrMode::kFullRate, true}, 1, 0)
             .pcm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.want.empty());
        const std::vector<std::vector<uint8_t>> frames = adts_frames(c.stream);
        AdtsHeader h{};
        ASSERT_TRUE(parse_adts_header(frames[0].data(), frames[0].size(), &h));
        Ref<IMediaObject> object = create_object();
        MediaType input;
        const uint32_t rate = kSamplingFrequencies[h.sampling_frequency_index];
        make_input_type(&input, rate, static_cast<uint16_t>(h.channel_configuration));
        ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
        MediaType output;
        make_output_type(&output, c.factor * rate, c.channels);
        ASSERT_EQ(object->SetOutputType(0, output.get(), 0), S_OK);
        HRESULT failure = S_OK;
        EXPECT_EQ(object_decode(object.get(), frames, &failure), c.want);
        EXPECT_EQ(failure, S_OK);
    }
}

// A unit lost or marked damaged in an HE-AAC stream keeps its place at the
// full rate: 2048 samples a channel from libvellaac's vellaac_conceal and
// from the media object, the units after it decoded as they are.
TEST(HeConcealment, ConcealedUnitsKeepTheFullRatesLength) {
    const HeStreamData d = load_he_stream(kHeStreamCases[3]);
    ASSERT_FALSE(d.units.empty());
    const std::vector<std::vector<uint8_t>> frames = adts_frames(d.adts);
    vellaac_decoder* dec = nullptr;
    ASSERT_EQ(vellaac_decoder_create_adts(frames[0].data(), frames[0].size(), &dec), VELLAAC_OK);
    std::vector<int16_t> pcm(VELLAAC_MAX_FRAME_SAMPLES);
    size_t total = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
        const int n = f == 5 ? vellaac_conceal(dec, pcm.data(), pcm.size())
                             : vellaac_decode(dec, frames[f].data(), frames[f].size(), pcm.data(),
                                              pcm.size());
        EXPECT_EQ(n, VELLAAC_HE_FRAME_SAMPLES) << "unit " << f;
        total += static_cast<size_t>(n > 0 ? n : 0) * vellaac_decoder_channels(dec);
    }
    vellaac_decoder_destroy(dec);
    EXPECT_EQ(total, d.reference.size());

    Ref<IMediaObject> object = create_object();
    MediaType input;
    make_input_type(&input, d.core_rate, 1);
    ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
    MediaType output;
    make_output_type(&output, d.output_rate, 2);
    ASSERT_EQ(object->SetOutputType(0, output.get(), 0), S_OK);
    Ref<IAacDecoderErrorHandling> errors;
    ASSERT_EQ(object->QueryInterface(IID_IAacDecoderErrorHandling, errors.out_void()), S_OK);
    ASSERT_EQ(errors->SetErrorMode(kAacErrorModeConceal), S_OK);
    std::vector<int16_t> got;
    for (size_t f = 0; f < frames.size(); ++f) {
        if (f == 5) {
            ASSERT_EQ(errors->MarkNextInputDamaged(), S_OK);
        }
        HRESULT failure = S_OK;
        const std::vector<int16_t> frame = object_decode(object.get(), {frames[f]}, &failure);
        EXPECT_EQ(failure, S_OK);
        EXPECT_EQ(frame.size(), 2u * VELLAAC_HE_FRAME_SAMPLES) << "unit " << f;
        got.insert(got.end(), frame.begin(), frame.end());
    }
    ASSERT_EQ(got.size(), d.reference.size());
    // The units before the concealed one are ffmpeg's.
    const std::vector<int16_t> before(d.reference.begin(),
                                      d.reference.begin() + 5 * 2 * VELLAAC_HE_FRAME_SAMPLES);
    EXPECT_GE(snr_db(before, std::vector<int16_t>(got.begin(), got.begin() + before.size())), 85.0);
}

// Damaged SBR and PS payloads through libvellaac and the media object:
// every frame still comes out whole, at the full rate, and the core is never
// taken for damaged; with bounded, none is much louder than the clean
// decode's loudest (a wrong gain or a value read from beyond the payload
// would blow up).
void decode_damaged_payloads(bool bounded) {
    for (const HeStreamCase& c : kHeStreamCases) {
        SCOPED_TRACE(c.name);
        const HeStreamData d = load_he_stream(c);
        ASSERT_FALSE(d.units.empty());
        // Bits flipped inside the SBR payloads (the fill elements that carry
        // them, as the core's parse places them) of every frame but the
        // first, which shows the stream to be HE-AAC: the core is left whole.
        std::vector<std::vector<uint8_t>> frames = adts_frames(d.adts);
        std::mt19937 random(7);
        HeDecoder parser;
        for (size_t f = 0; f < frames.size(); ++f) {
            std::vector<uint8_t>& frame = frames[f];
            ASSERT_TRUE(parser.decode(frame.data(), static_cast<int32_t>(frame.size())));
            if (f == 0) continue;
            const Frame& parsed = aac_decoder_frame(parser.core.get());
            for (int32_t i = 0; i < parsed.element_count; ++i) {
                const FrameElement& e = parsed.elements[i];
                if (e.id != ID_FIL ||
                    (e.extension_type != EXT_SBR_DATA && e.extension_type != EXT_SBR_DATA_CRC) ||
                    e.data_bytes <= 1) {
                    continue;
                }
                // Past the extension type: the payload's own bits, behind
                // the frame's header.
                AdtsHeader h{};
                ASSERT_TRUE(parse_adts_header(frame.data(), frame.size(), &h));
                const size_t first = 8 * static_cast<size_t>(h.header_size) +
                                     static_cast<size_t>(e.data_position) + 4;
                const size_t bits = 8 * static_cast<size_t>(e.data_bytes) - 8;
                for (int k = 0; k < 3; ++k) {
                    const size_t bit = first + random() % bits;
                    frame[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
                }
            }
        }
        const size_t frame_values = size_t{VELLAAC_HE_FRAME_SAMPLES} * c.output_channels;
        auto loudest_frame = [&](const std::vector<int16_t>& pcm) {
            double loudest = 0;
            for (size_t at = 0; at + frame_values <= pcm.size(); at += frame_values) {
                double sum = 0;
                for (size_t i = at; i < at + frame_values; ++i) sum += double(pcm[i]) * pcm[i];
                loudest = std::max(loudest, sum);
            }
            return loudest;
        };
        const double clean = loudest_frame(d.reference);

        vellaac_decoder* dec = nullptr;
        ASSERT_EQ(vellaac_decoder_create_adts(frames[0].data(), frames[0].size(), &dec),
                  VELLAAC_OK);
        int errors = 0;
        const std::vector<int16_t> library = library_decode(dec, frames, &errors);
        EXPECT_EQ(errors, 0);
        EXPECT_EQ(vellaac_decoder_last_result(dec), VELLAAC_OK);
        vellaac_decoder_destroy(dec);
        ASSERT_EQ(library.size(), d.reference.size());
        if (bounded) {
            EXPECT_LT(loudest_frame(library), 4 * clean);
        }

        Ref<IMediaObject> object = create_object();
        MediaType input;
        make_input_type(&input, d.core_rate, static_cast<uint16_t>(d.channel_configuration));
        ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
        MediaType output;
        make_output_type(&output, d.output_rate, static_cast<uint16_t>(c.output_channels));
        ASSERT_EQ(object->SetOutputType(0, output.get(), 0), S_OK);
        HRESULT failure = S_OK;
        const std::vector<int16_t> object_pcm = object_decode(object.get(), frames, &failure);
        EXPECT_EQ(failure, S_OK);
        ASSERT_EQ(object_pcm.size(), d.reference.size());
        if (bounded) {
            EXPECT_LT(loudest_frame(object_pcm), 4 * clean);
        }
    }
}

TEST(HeRobustness, DamagedPayloadsKeepEveryFrameThroughTheFrontEnds) {
    decode_damaged_payloads(false);
}

// A payload with flipped bits that the SBR parser still accepts must not
// drive the output beyond the clean decode's loudness (he_bunny_coupled and
// ps_shaka_mono here clipped at up to six times the clean decode's loudest
// frame before damaged payloads were told apart from usable ones); ffmpeg's
// decode of the same damaged streams stays at the clean loudness.
TEST(HeRobustness, DamagedPayloadsStayNearTheCleanLoudness) {
    decode_damaged_payloads(true);
}

// The program, on files of every container its readers take HE-AAC in.
struct ProgramRun {
    int status = -1;
    std::vector<int16_t> pcm;
    std::string info;
};

ProgramRun run_program(const ScratchDir& scratch, const std::string& input) {
    ProgramRun run;
    const std::string out = (scratch / "out.raw").string();
    const std::string program = VELLAAC_PROGRAM;
    run.status = std::system((program + " decode -q '" + input + "' -o '" + out +
                              "' --format raw 2>'" + (scratch / "err").string() + "'")
                                 .c_str());
    run.pcm = to_samples(read_file(out));
    std::remove(out.c_str());
    const std::string info = (scratch / "info").string();
    if (std::system((program + " info '" + input + "' >'" + info + "'").c_str()) == 0) {
        const std::vector<uint8_t> text = read_file(info);
        run.info.assign(text.begin(), text.end());
    }
    return run;
}

// An M4A file of d's units, its timescale the output rate (as HE-AAC files
// have it), with the configuration of form s.
std::vector<uint8_t> he_m4a(const HeStreamData& d, const HeStreamCase& c, HeSignalling s) {
    Mp4Layout movie;
    for (const AccessUnit& u : d.units) movie.samples.push_back(u.bytes);
    movie.decoder_specific_info = he_config(d, c.object_type, s);
    movie.media_timescale = d.output_rate;
    movie.movie_timescale = d.output_rate;
    movie.sample_delta = 2 * VELLAAC_FRAME_SAMPLES;
    return build_mp4(movie);
}

// A LOAS stream of d's units whose StreamMuxConfig signals SBR (and PS) in
// the hierarchical form.
std::vector<uint8_t> he_loas(const HeStreamData& d, const HeStreamCase& c) {
    LatmMuxFields mux;
    mux.asc = {{static_cast<uint32_t>(c.object_type), 5},
               {static_cast<uint32_t>(d.core_index), 4},
               {static_cast<uint32_t>(d.channel_configuration), 4},
               {static_cast<uint32_t>(d.core_index - 3), 4},
               {2, 5},
               {0, 3}};
    std::vector<uint8_t> out;
    for (size_t i = 0; i < d.units.size(); ++i) {
        const std::vector<uint8_t> element =
            loas_element(latm_element(i % 4 == 0 ? &mux : nullptr, {d.units[i].bytes}));
        out.insert(out.end(), element.begin(), element.end());
    }
    return out;
}

TEST(HeProgram, DecodesEveryContainerAndSignallingAtTheFullRate) {
    ScratchDir scratch;
    for (const HeStreamCase& c : kHeStreamCases) {
        const HeStreamData d = load_he_stream(c);
        ASSERT_FALSE(d.units.empty()) << c.name;
        const struct {
            std::string what;
            std::vector<uint8_t> file;
            bool explicit_signalling;
        } files[] = {
            {"ADTS", d.adts, false},
            {"M4A, implicit", he_m4a(d, c, HeSignalling::kImplicit), false},
            {"M4A, hierarchical", he_m4a(d, c, HeSignalling::kHierarchical), true},
            {"M4A, sync extension", he_m4a(d, c, HeSignalling::kSyncExtension), true},
            {"LOAS, implicit", build_loas(bare_units(d), d.core_index, d.channel_configuration),
             false},
            {"LOAS, hierarchical", he_loas(d, c), true},
        };
        for (const auto& f : files) {
            SCOPED_TRACE(std::string(c.name) + ", " + f.what);
            const ProgramRun run = run_program(scratch, scratch.write("in", f.file));
            ASSERT_EQ(run.status, 0);
            expect_matches(d, run.pcm);
            const std::string v2 = c.object_type == 29 ? " v2" : "";
            EXPECT_NE(run.info.find("object type: HE-AAC" + v2 + ","), std::string::npos)
                << run.info;
            if (!f.explicit_signalling) {
                EXPECT_NE(run.info.find(c.object_type == 29 ? "SBR and PS in the frames)"
                                                            : "SBR in the frames)"),
                          std::string::npos)
                    << run.info;
            }
            EXPECT_NE(run.info.find("sample rate: " + std::to_string(d.output_rate) +
                                    " Hz (HE-AAC; its AAC core at " + std::to_string(d.core_rate) +
                                    " Hz)"),
                      std::string::npos)
                << run.info;
            EXPECT_NE(run.info.find("channels:    2 ("), std::string::npos) << run.info;
        }
    }
}

// Edit lists and the iTunes gapless tag of an HE-AAC file count samples of
// its media timescale, the output rate: the program plays exactly what
// they place, from the decoded timeline of the whole stream.
TEST(HeProgram, GaplessPlacementIsAtTheOutputRate) {
    ScratchDir scratch;
    const HeStreamCase& c = kHeStreamCases[0];
    const HeStreamData d = load_he_stream(c);
    ASSERT_FALSE(d.units.empty());
    constexpr uint64_t kPriming = 4161;  // more than two units of 2048, odd
    constexpr uint64_t kLength = 20001;
    const struct {
        const char* what;
        std::function<void(Mp4Layout*)> place;
    } cases[] = {
        {"edit list",
         [](Mp4Layout* m) {
             m->edits = {{static_cast<int64_t>(kPriming), kLength}};
         }},
        {"iTunSMPB",
         [](Mp4Layout* m) {
             char tag[128];
             std::snprintf(tag, sizeof tag, " 00000000 %08X %08X %016llX", unsigned(kPriming), 0u,
                           static_cast<unsigned long long>(kLength));
             m->itunes_smpb = tag;
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Mp4Layout movie;
        for (const AccessUnit& u : d.units) movie.samples.push_back(u.bytes);
        movie.decoder_specific_info = he_config(d, c.object_type, HeSignalling::kImplicit);
        movie.media_timescale = d.output_rate;
        movie.movie_timescale = d.output_rate;
        movie.sample_delta = 2 * VELLAAC_FRAME_SAMPLES;
        k.place(&movie);
        const ProgramRun run = run_program(scratch, scratch.write("in.m4a", build_mp4(movie)));
        ASSERT_EQ(run.status, 0);
        const std::vector<int16_t> want(d.reference.begin() + 2 * kPriming,
                                        d.reference.begin() + 2 * (kPriming + kLength));
        ASSERT_EQ(run.pcm.size(), want.size());
        EXPECT_GE(snr_db(want, run.pcm), 85.0);
        EXPECT_NE(run.info.find("duration:    0.454 s (20001 samples)"), std::string::npos)
            << run.info;
    }
}

}  // namespace
}  // namespace vellaac::test
