// Spectral band replication: the QMF banks against their defining formulas,
// the band tables against the standard's derived values, the payload parser
// on hostile input, and whole HE-AAC streams against ffmpeg's decode.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decoder/ps_payload.h"
#include "decoder/sbr_huffman_tables.h"
#include "decoder/sbr_payload.h"
#include "synthesis/ps/ps_stereo.h"
#include "synthesis/ps/ps_tables.h"
#include "synthesis/sbr/sbr_element.h"
#include "synthesis/sbr/sbr_frequency_tables.h"
#include "synthesis/sbr/sbr_qmf.h"
#include "synthesis/sbr/sbr_tables.h"
#include "tests/code_writer.h"
#include "tests/sbr_stream.h"
#include "tests/stream_fixture.h"

namespace vellaac::test {
namespace {

const double kPi = std::acos(-1.0);

// The 32-band analysis of ISO/IEC 14496-3 4.6.18.4.1 step by step in double
// precision: x holds the last 320 samples, newest first.
void reference_analysis(const std::vector<double>& input, int slots,
                        std::vector<std::vector<std::complex<double>>>* out) {
    std::vector<double> x(320, 0.0);
    for (int l = 0; l < slots; ++l) {
        for (int n = 319; n >= 32; --n) x[n] = x[n - 32];
        for (int n = 0; n < 32; ++n) x[n] = input[32 * l + 31 - n];
        std::vector<double> u(64, 0.0);
        for (int n = 0; n < 64; ++n) {
            for (int j = 0; j < 5; ++j) u[n] += x[n + 64 * j] * kSbrQmfWindow[2 * (n + 64 * j)];
        }
        std::vector<std::complex<double>> w(32);
        for (int k = 0; k < 32; ++k) {
            for (int n = 0; n < 64; ++n) {
                w[k] += u[n] * 2.0 * std::polar(1.0, kPi * (k + 0.5) * (2 * n - 0.5) / 64);
            }
        }
        out->push_back(w);
    }
}

// The 64-band synthesis of 4.6.18.4.2 step by step.
std::vector<double> reference_synthesis(const std::vector<std::vector<std::complex<double>>>& in) {
    std::vector<double> v(1280, 0.0);
    std::vector<double> out;
    for (const auto& row : in) {
        for (int n = 1279; n >= 128; --n) v[n] = v[n - 128];
        for (int n = 0; n < 128; ++n) {
            double s = 0;
            for (int k = 0; k < 64; ++k) {
                s += (row[k] * std::polar(1.0, kPi * (k + 0.5) * (2 * n - 255) / 128)).real() / 64;
            }
            v[n] = s;
        }
        std::vector<double> g(640);
        for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 64; ++j) {
                g[128 * i + j] = v[256 * i + j];
                g[128 * i + 64 + j] = v[256 * i + 192 + j];
            }
        }
        for (int n = 0; n < 64; ++n) {
            double s = 0;
            for (int i = 0; i < 10; ++i) s += g[64 * i + n] * kSbrQmfWindow[64 * i + n];
            out.push_back(s);
        }
    }
    return out;
}

struct QmfFixture : ::testing::Test {
    void SetUp() override { sbr_qmf_tables_init(tables.get()); }
    std::unique_ptr<SbrQmfTables> tables = std::make_unique<SbrQmfTables>();
};

// More slots than one pass through the filters' double-length state, so
// that its wrap is covered, and not a multiple of the eight that go through
// the transforms together, so that a short group is too.
constexpr int kSlots = 45;

TEST_F(QmfFixture, AnalysisMatchesTheDefiningFormula) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> level(-32768, 32767);
    std::vector<double> input(32 * kSlots);
    for (double& v : input) v = level(random);
    std::vector<float> input_float(input.begin(), input.end());
    std::vector<std::vector<std::complex<double>>> want;
    reference_analysis(input, kSlots, &want);
    SbrAnalysisState state{};
    std::vector<float> re(kSlots * 64), im(kSlots * 64);
    sbr_qmf_analysis(*tables, input_float.data(), kSlots, &state,
                     reinterpret_cast<float(*)[64]>(re.data()),
                     reinterpret_cast<float(*)[64]>(im.data()));
    double peak = 0;
    double worst = 0;
    for (int l = 0; l < kSlots; ++l) {
        for (int k = 0; k < 32; ++k) {
            peak = std::max(peak, std::abs(want[l][k]));
            worst = std::max(
                worst, std::abs(std::complex<double>(re[64 * l + k], im[64 * l + k]) - want[l][k]));
        }
    }
    EXPECT_LT(worst, peak * 1e-5) << "peak " << peak;
}

TEST_F(QmfFixture, SynthesisMatchesTheDefiningFormula) {
    std::mt19937 random(9);
    std::uniform_real_distribution<double> level(-1e5, 1e5);
    std::vector<std::vector<std::complex<double>>> in(kSlots,
                                                      std::vector<std::complex<double>>(64));
    std::vector<float> re(kSlots * 64), im(kSlots * 64);
    for (int l = 0; l < kSlots; ++l) {
        for (int k = 0; k < 64; ++k) {
            in[l][k] = {level(random), level(random)};
            re[64 * l + k] = static_cast<float>(in[l][k].real());
            im[64 * l + k] = static_cast<float>(in[l][k].imag());
            in[l][k] = {re[64 * l + k], im[64 * l + k]};
        }
    }
    const std::vector<double> want = reference_synthesis(in);
    SbrSynthesisState state{};
    std::vector<float> out(64 * kSlots);
    sbr_qmf_synthesis(*tables, reinterpret_cast<const float(*)[64]>(re.data()),
                      reinterpret_cast<const float(*)[64]>(im.data()), kSlots, &state, out.data());
    double peak = 0;
    double worst = 0;
    for (size_t n = 0; n < out.size(); ++n) {
        peak = std::max(peak, std::abs(want[n]));
        worst = std::max(worst, std::abs(out[n] - want[n]));
    }
    EXPECT_LT(worst, peak * 1e-5) << "peak " << peak;
}

// Analysis then synthesis with nothing above band 32 is the input at twice
// the rate: tones come back as the same tones, delayed by the banks.
// The delay of analysis and synthesis in output samples, as measured here;
// the end-to-end cases below show that ffmpeg's decode has the same
// alignment.
constexpr int kBankDelay = 578;

TEST_F(QmfFixture, AnalysisAndSynthesisPassLowTones) {
    constexpr int kFrames = 4;
    std::vector<float> input(1024 * kFrames);
    // Two tones, so that no delay but the true one lines both up.
    const double f = 1000.0 / 22050;  // cycles per input sample
    const double g = 1370.0 / 22050;
    const auto tones = [&](double n) {
        return 1000.0 * std::sin(2 * kPi * f * n) + 700.0 * std::sin(2 * kPi * g * n);
    };
    for (size_t n = 0; n < input.size(); ++n) input[n] = static_cast<float>(tones(n));
    SbrAnalysisState analysis{};
    SbrSynthesisState synthesis{};
    std::vector<float> re(32 * 64, 0.0f), im(32 * 64, 0.0f), out(2048 * kFrames);
    for (int frame = 0; frame < kFrames; ++frame) {
        sbr_qmf_analysis(*tables, input.data() + 1024 * frame, 32, &analysis,
                         reinterpret_cast<float(*)[64]>(re.data()),
                         reinterpret_cast<float(*)[64]>(im.data()));
        sbr_qmf_synthesis(*tables, reinterpret_cast<const float(*)[64]>(re.data()),
                          reinterpret_cast<const float(*)[64]>(im.data()), 32, &synthesis,
                          out.data() + 2048 * frame);
    }
    // The tone must reappear, at unit gain, delayed by the banks: the best
    // delay is the banks' (an output sample grid point), and there it
    // matches closely.
    int best_delay = -1;
    double best_snr = -INFINITY;
    for (int delay = 0; delay < 2048; ++delay) {
        double error = 0;
        double energy = 0;
        for (int n = 2048; n < 2048 * kFrames; ++n) {
            const double want = tones((n - delay) / 2.0);
            error += (out[n] - want) * (out[n] - want);
            energy += want * want;
        }
        const double snr = 10 * std::log10(energy / error);
        if (snr > best_snr) {
            best_snr = snr;
            best_delay = delay;
        }
    }
    EXPECT_EQ(best_delay, kBankDelay);
    EXPECT_GT(best_snr, 50.0);
}

// k0 and k2 for every bs_start_freq and bs_stop_freq at three rates: the
// values the standard's tables and formulas give (as precomputed by other
// implementations for each rate).
struct BandCase {
    int32_t fs_sbr;
    int32_t k0[16];
    int32_t k2[14];
};

const BandCase kBandCases[] = {
    {44100,
     {8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 23, 25, 28, 32},
     {23, 25, 27, 29, 31, 34, 37, 40, 43, 47, 51, 55, 59, 64}},
    {48000,
     {7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 24, 27, 31},
     {21, 23, 25, 27, 29, 32, 35, 38, 41, 45, 49, 54, 59, 64}},
    {32000,
     {10, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25, 27, 29, 32},
     {32, 34, 36, 38, 40, 42, 44, 46, 49, 52, 55, 58, 61, 64}},
};

TEST(SbrFrequencyTables, StartAndStopBands) {
    for (const BandCase& c : kBandCases) {
        for (int start = 0; start < 16; ++start) {
            for (int stop = 0; stop < 14; ++stop) {
                if (c.k2[stop] <= c.k0[start]) continue;
                SbrHeader h{};
                h.bs_start_freq = start;
                h.bs_stop_freq = stop;
                h.bs_freq_scale = 0;  // linear bands: valid for every pair
                h.bs_alter_scale = 0;
                h.bs_noise_bands = 1;
                h.bs_limiter_bands = 2;
                SbrFrequencyTables t;
                const bool ok = sbr_frequency_tables(h, c.fs_sbr, &t);
                if (!ok) continue;  // a range the decoding process refuses
                EXPECT_EQ(t.k0, c.k0[start]) << c.fs_sbr << " start " << start;
                EXPECT_EQ(t.k2, c.k2[stop]) << c.fs_sbr << " stop " << stop;
            }
        }
    }
}

// Every header the syntax can express either gives tables whose every
// count and band lies within its array and the QMF bank, or is refused.
TEST(SbrFrequencyTables, EveryHeaderStaysInRange) {
    for (int32_t fs : {16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000}) {
        for (int code = 0; code < (1 << 15); code += 3) {
            SbrHeader h{};
            h.bs_start_freq = code & 15;
            h.bs_stop_freq = (code >> 4) & 15;
            h.bs_xover_band = (code >> 8) & 7;
            h.bs_freq_scale = (code >> 11) & 3;
            h.bs_alter_scale = (code >> 13) & 1;
            h.bs_noise_bands = (code >> 9) & 3;
            h.bs_limiter_bands = (code >> 12) & 3;
            SbrFrequencyTables t;
            if (!sbr_frequency_tables(h, fs, &t)) continue;
            ASSERT_LE(t.kx, 32);
            ASSERT_LE(t.kx + t.m, 64);
            ASSERT_GE(t.n_q, 1);
            ASSERT_LE(t.n_q, kSbrMaxNoiseBands);
            ASSERT_LE(t.n_limiter, kSbrMaxLimiterBands);
            ASSERT_GE(t.num_patches, 1);
            int32_t covered = t.kx;
            for (int p = 0; p < t.num_patches; ++p) {
                ASSERT_GE(t.patch_start_subband[p], 1);
                ASSERT_LE(t.patch_start_subband[p] + t.patch_num_subbands[p], t.kx);
                covered += t.patch_num_subbands[p];
            }
            ASSERT_LE(covered, 64);
            for (int k = 0; k < t.n_high; ++k) ASSERT_LT(t.f_high[k], t.f_high[k + 1]);
        }
    }
}

// Random bytes as SBR payloads: the parser ends at the payload's end and
// reports, never reads outside the buffer (the sanitiser builds check).
TEST(SbrPayload, HostileBytesEndAtThePayloadEnd) {
    std::mt19937 random(1);
    std::vector<uint8_t> buffer(512 + 64);
    auto header_state = std::make_unique<SbrHeaderState>();
    header_state->fs_sbr = 44100;
    auto payload = std::make_unique<SbrElement>();
    auto ps = std::make_unique<PsData>();
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        const int32_t bytes = 1 + static_cast<int32_t>(random() % 64);
        for (int i = 0; i < bytes; ++i) buffer[i] = static_cast<uint8_t>(random());
        // A plausible header now and then, so that the data parsers run.
        if (round % 2 == 0) {
            buffer[0] = 0x80 | (buffer[0] & 0x0f);  // bs_header_flag, amp_res 0
        }
        BitReader reader;
        bit_reader_init(&reader, buffer.data(), bytes, static_cast<int32_t>(buffer.size()));
        payload->channels = 1 + round % 2;
        const Status r = sbr_extension_data(&reader, 8 * bytes, false, header_state.get(),
                                            payload.get(), ps.get());
        ASSERT_EQ(bit_position(&reader), 8 * bytes);
        if (r == Status::kOk) ++accepted;
    }
    EXPECT_GT(accepted, 0);
}

// The codeword of value in an SBR tree, found by walking every path.
bool tree_code(const HuffmanTree& tree, int32_t value, int32_t node, uint32_t code, int length,
               HuffmanCode* out) {
    for (uint32_t bit = 0; bit < 2; ++bit) {
        const int32_t next = tree.nodes[node][bit];
        const uint32_t c = code << 1 | bit;
        if (next < 0) {
            if (-(next + 1) - tree.offset == value) {
                *out = {c, length + 1};
                return true;
            }
        } else if (tree_code(tree, value, next, c, length + 1, out)) {
            return true;
        }
    }
    return false;
}

void put_value(BitWriter& w, const HuffmanTree& tree, int32_t value) {
    HuffmanCode c;
    ASSERT_TRUE(tree_code(tree, value, 0, 0, 0, &c)) << value;
    w.put(c.code, c.length);
}

void put_zero(BitWriter& w, const HuffmanTree& tree) {
    put_value(w, tree, 0);
}

// sbr_grid() fields as written, and the time borders, noise borders and
// transient envelope they must give.
struct GridCase {
    const char* name;
    std::vector<std::pair<uint32_t, int>> grid;  // (value, bits)
    bool valid;
    std::vector<int32_t> t_env;
    std::vector<int32_t> t_noise;
    int32_t transient_env;
};

const GridCase kGridCases[] = {
    {"FIXFIX one envelope", {{0, 2}, {0, 2}, {1, 1}}, true, {0, 16}, {0, 16}, -1},
    {"FIXFIX four envelopes", {{0, 2}, {2, 2}, {0, 1}}, true, {0, 4, 8, 12, 16}, {0, 8, 16}, -1},
    {"FIXFIX eight envelopes", {{0, 2}, {3, 2}, {0, 1}}, false, {}, {}, 0},
    // Borders from the end: 18, 18 - 4, 14 - 2; a pointer of 1 puts the
    // transient at the next frame's start.
    {"FIXVAR pointer 1",
     {{1, 2}, {2, 2}, {2, 2}, {1, 2}, {0, 2}, {1, 2}, {0, 1}, {0, 1}, {0, 1}},
     true,
     {0, 12, 14, 18},
     {0, 14, 18},
     3},
    {"VARFIX pointer 0",
     {{2, 2}, {1, 2}, {2, 2}, {2, 2}, {0, 2}, {0, 2}, {0, 1}, {0, 1}, {0, 1}},
     true,
     {1, 7, 9, 16},
     {1, 7, 16},
     -1},
    // A pointer of 1 in a VARFIX frame marks no transient.
    {"VARFIX pointer 1",
     {{2, 2}, {1, 2}, {2, 2}, {2, 2}, {0, 2}, {1, 2}, {0, 1}, {0, 1}, {0, 1}},
     true,
     {1, 7, 9, 16},
     {1, 9, 16},
     -1},
    {"VARFIX pointer 3",
     {{2, 2}, {1, 2}, {2, 2}, {2, 2}, {0, 2}, {3, 2}, {0, 1}, {0, 1}, {0, 1}},
     true,
     {1, 7, 9, 16},
     {1, 9, 16},
     2},
    {"VARVAR pointer 2",
     {{3, 2}, {2, 2}, {1, 2}, {1, 2}, {1, 2}, {0, 2}, {1, 2}, {2, 2}, {0, 1}, {0, 1}, {0, 1}},
     true,
     {2, 4, 13, 17},
     {2, 13, 17},
     2},
    {"VARVAR pointer beyond the envelopes",
     {{3, 2}, {0, 2}, {0, 2}, {3, 2}, {1, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}, {6, 3}},
     false,
     {},
     {},
     0},
};

// A mono payload with a header and the case's grid, every value of it zero
// deltas, through the parser.
TEST(SbrPayload, GridBordersAndTransient) {
    SbrHeader header{};
    header.bs_amp_res = 1;
    header.bs_start_freq = 5;
    header.bs_stop_freq = 9;
    header.bs_freq_scale = 2;
    header.bs_alter_scale = 1;
    header.bs_noise_bands = 2;
    header.bs_limiter_bands = 2;
    header.bs_limiter_gains = 2;
    header.bs_interpol_freq = 1;
    header.bs_smoothing_mode = 1;
    SbrFrequencyTables tables;
    ASSERT_TRUE(sbr_frequency_tables(header, 44100, &tables));
    for (const GridCase& c : kGridCases) {
        BitWriter w;
        w.put(1, 1);  // bs_header_flag
        w.put(1, 1);  // bs_amp_res
        w.put(5, 4);
        w.put(9, 4);
        w.put(0, 3);  // bs_xover_band
        w.put(0, 2);
        w.put(0, 2);  // no extra header parts: the defaults above
        w.put(0, 1);  // bs_data_extra
        for (const auto& [value, bits] : c.grid) w.put(value, bits);
        if (c.valid) {
            const int32_t envelopes = static_cast<int32_t>(c.t_env.size()) - 1;
            const int32_t noises = static_cast<int32_t>(c.t_noise.size()) - 1;
            const bool fine = envelopes == 1 && c.grid[0].first == 0;  // amp_res forced to 0
            w.put(0, envelopes + noises);                              // frequency deltas
            w.put(0, 2 * tables.n_q);                                  // bs_invf_mode
            // Every freq_res bit of the cases is 1 for FIXFIX, 0 elsewhere.
            const int32_t bands =
                c.grid[0].first == 0 && c.grid[2].first == 1 ? tables.n_high : tables.n_low;
            for (int32_t e = 0; e < envelopes; ++e) {
                w.put(10, fine ? 7 : 6);
                for (int32_t b = 1; b < bands; ++b) {
                    put_zero(w, kSbrHuffmanBooks[fine ? kSbrEnvFreq15 : kSbrEnvFreq30]);
                }
            }
            for (int32_t n = 0; n < noises; ++n) {
                w.put(3, 5);
                for (int32_t b = 1; b < tables.n_q; ++b)
                    put_zero(w, kSbrHuffmanBooks[kSbrEnvFreq30]);
            }
            w.put(0, 1);  // bs_add_harmonic_flag
            w.put(0, 1);  // bs_extended_data
        }
        const int64_t used = w.bit_count();
        w.align();
        std::vector<uint8_t> bytes = w.bytes();
        const int32_t size = static_cast<int32_t>(bytes.size());
        bytes.resize(bytes.size() + 16);
        BitReader reader;
        bit_reader_init(&reader, bytes.data(), size, static_cast<int32_t>(bytes.size()));
        auto state = std::make_unique<SbrHeaderState>();
        state->fs_sbr = 44100;
        auto payload = std::make_unique<SbrElement>();
        payload->channels = 1;
        auto ps = std::make_unique<PsData>();
        const Status r = sbr_extension_data(&reader, static_cast<int32_t>(used), false, state.get(),
                                            payload.get(), ps.get());
        if (!c.valid) {
            EXPECT_EQ(r, Status::kBadSbrData) << c.name;
            continue;
        }
        ASSERT_EQ(r, Status::kOk) << c.name;
        const SbrChannelData& d = payload->channel[0];
        EXPECT_EQ(std::vector<int32_t>(d.t_env, d.t_env + d.num_env + 1), c.t_env) << c.name;
        EXPECT_EQ(std::vector<int32_t>(d.t_noise, d.t_noise + d.num_noise + 1), c.t_noise)
            << c.name;
        EXPECT_EQ(d.transient_env, c.transient_env) << c.name;
    }
}

// ps_data frames of a stream, each parsed after the one before: what the
// parameters must be after delta decoding (over frequency, or over time
// against the previous frame's last envelope), the borders, and the hold
// of the previous parameters on an error.
struct PsFrameCase {
    const char* name;
    bool header;
    int32_t iid_mode;  // with a header; IID and ICC both enabled
    int32_t icc_mode;
    int32_t frame_class;
    int32_t env_index;
    std::vector<int32_t> borders;  // frame class 1
    bool dt;                       // every envelope coded over time
    std::vector<int32_t> iid_deltas;
    std::vector<int32_t> icc_deltas;
    Status result;
    std::vector<int32_t> want_borders;
    std::vector<int32_t> want_iid;  // of the first envelope
    std::vector<int32_t> want_icc;
};

const std::vector<int32_t> kUp = {1, 1, 0, 0, -1, 0, 2, 0, -1, 0};
const PsFrameCase kPsFrames[] = {
    {"no header yet", false, 0, 0, 0, 1, {}, false, {}, {}, Status::kBadSbrData, {-1, 31}, {}, {}},
    {"10 bands over frequency",
     true,
     0,
     0,
     0,
     1,
     {},
     false,
     kUp,
     {3, 1, 0, 0, 0, 0, 0, 0, 0, 0},
     Status::kOk,
     {-1, 31},
     {1, 2, 2, 2, 1, 1, 3, 3, 2, 2},
     {3, 4, 4, 4, 4, 4, 4, 4, 4, 4}},
    {"10 bands over time, two fixed envelopes",
     false,
     0,
     0,
     0,
     2,
     {},
     true,
     {0, 0, 1, 0, 0, 0, 0, 0, 0, -1},
     {-1, 0, 0, 0, 0, 0, 0, 0, 0, 1},
     Status::kOk,
     {-1, 15, 31},
     {1, 2, 3, 2, 1, 1, 3, 3, 2, 1},
     {2, 4, 4, 4, 4, 4, 4, 4, 4, 5}},
    // Variable borders short of the frame's end: the last envelope extended.
    {"variable borders",
     false,
     0,
     0,
     1,
     1,
     {5, 20},
     true,
     {},
     {},
     Status::kOk,
     {-1, 5, 20, 31},
     {1, 2, 3, 2, 1, 1, 3, 3, 2, 1},
     {2, 4, 4, 4, 4, 4, 4, 4, 4, 5}},
    {"IID beyond its range",
     false,
     0,
     0,
     0,
     1,
     {},
     false,
     {8},
     {},
     Status::kBadSbrData,
     {-1, 31},
     {1, 2, 3, 2, 1, 1, 3, 3, 2, 1},
     {2, 4, 4, 4, 4, 4, 4, 4, 4, 5}},
    {"borders that do not rise",
     false,
     0,
     0,
     1,
     1,
     {9, 9},
     true,
     {},
     {},
     Status::kBadSbrData,
     {-1, 31},
     {1, 2, 3, 2, 1, 1, 3, 3, 2, 1},
     {2, 4, 4, 4, 4, 4, 4, 4, 4, 5}},
};

TEST(PsPayload, DeltasBordersAndHolds) {
    auto ps = std::make_unique<PsData>();
    for (const PsFrameCase& c : kPsFrames) {
        BitWriter w;
        w.put(c.header, 1);
        if (c.header) {
            w.put(1, 1);
            w.put(static_cast<uint32_t>(c.iid_mode), 3);
            w.put(1, 1);
            w.put(static_cast<uint32_t>(c.icc_mode), 3);
            w.put(0, 1);  // enable_ext
        }
        w.put(static_cast<uint32_t>(c.frame_class), 1);
        w.put(static_cast<uint32_t>(c.env_index), 2);
        for (int32_t b : c.borders) w.put(static_cast<uint32_t>(b), 5);
        const int32_t envelopes =
            c.frame_class ? static_cast<int32_t>(c.borders.size()) : (c.env_index == 1 ? 1 : 2);
        // Each envelope the same deltas (after the first, over time: zero).
        const auto put_envelopes = [&](const std::vector<int32_t>& deltas, int32_t freq_book) {
            for (int32_t e = 0; e < envelopes; ++e) {
                const bool dt = c.dt || e > 0;
                w.put(dt, 1);
                for (int32_t b = 0; b < 10; ++b) {
                    const int32_t delta =
                        e == 0 && b < static_cast<int32_t>(deltas.size()) ? deltas[b] : 0;
                    put_value(w, kPsHuffmanBooks[freq_book + (dt ? 1 : 0)], delta);
                }
            }
        };
        put_envelopes(c.iid_deltas, kPsIidNormalFreq);
        put_envelopes(c.icc_deltas, kPsIccFreq);
        const int64_t used = w.bit_count();
        std::vector<uint8_t> bytes = w.bytes();
        bytes.resize(bytes.size() + 16);
        BitReader reader;
        bit_reader_init(&reader, bytes.data(), static_cast<int32_t>(bytes.size()) - 16,
                        static_cast<int32_t>(bytes.size()));
        int32_t read = 0;
        const Status r = ps_data(&reader, static_cast<int32_t>(used) + 8, ps.get(), &read);
        EXPECT_EQ(r, c.result) << c.name;
        if (r == Status::kOk) {
            EXPECT_EQ(read, used) << c.name;
        }
        EXPECT_EQ(std::vector<int32_t>(ps->border_position, ps->border_position + ps->num_env + 1),
                  c.want_borders)
            << c.name;
        if (c.want_iid.empty()) continue;
        EXPECT_EQ(std::vector<int32_t>(ps->iid_par[0], ps->iid_par[0] + 10), c.want_iid) << c.name;
        EXPECT_EQ(std::vector<int32_t>(ps->icc_par[0], ps->icc_par[0] + 10), c.want_icc) << c.name;
        for (int32_t e = 1; e < ps->num_env; ++e) {
            EXPECT_EQ(std::vector<int32_t>(ps->iid_par[e], ps->iid_par[e] + 10), c.want_iid)
                << c.name << " envelope " << e;
        }
    }
}

// The hybrid analysis against its definition, in double precision: for a
// sub-band q of a Q-band filter with prototype g, y(n) = sum over j of
// g(j) exp(j 2 pi (q + 1/2) (j - 6) / Q) x(n + 6 - j); the real two-band
// filter modulates by cos(pi q (j - 6)); the 20-band layout joins the
// 8-band filter's sub-bands 2 and 5, and 3 and 4.
struct HybridBand {
    const float* prototype;
    int32_t bands;  // Q, 2 for the real filter
    std::vector<int32_t> q;
};

std::vector<HybridBand> hybrid_bands(int32_t layout) {
    if (layout == 0) {
        return {{kPsHybrid8Band20, 8, {6}},    {kPsHybrid8Band20, 8, {7}},
                {kPsHybrid8Band20, 8, {0}},    {kPsHybrid8Band20, 8, {1}},
                {kPsHybrid8Band20, 8, {2, 5}}, {kPsHybrid8Band20, 8, {3, 4}},
                {kPsHybrid2Band20, 2, {1}},    {kPsHybrid2Band20, 2, {0}},
                {kPsHybrid2Band20, 2, {0}},    {kPsHybrid2Band20, 2, {1}}};
    }
    std::vector<HybridBand> out;
    for (int q = 0; q < 12; ++q) out.push_back({kPsHybrid12Band34, 12, {q}});
    for (int q = 0; q < 8; ++q) out.push_back({kPsHybrid8Band34, 8, {q}});
    for (int p = 2; p < 5; ++p) {
        for (int q = 0; q < 4; ++q) out.push_back({kPsHybrid4Band34, 4, {q}});
    }
    return out;
}

struct PsTablesFixture : ::testing::Test {
    void SetUp() override { ps_tables_init(tables.get()); }
    std::unique_ptr<PsTables> tables = std::make_unique<PsTables>();
};

TEST_F(PsTablesFixture, HybridAnalysisMatchesTheDefiningFormula) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> level(-1e4, 1e4);
    constexpr int kN = kSbrSlots;
    std::vector<float> xr(kN + 12), xi(kN + 12);
    for (size_t i = 0; i < xr.size(); ++i) {
        xr[i] = static_cast<float>(level(random));
        xi[i] = static_cast<float>(level(random));
    }
    for (int32_t layout = 0; layout < 2; ++layout) {
        const std::vector<HybridBand> bands = hybrid_bands(layout);
        ASSERT_EQ(static_cast<int32_t>(bands.size()), kPsLayouts[layout].hybrid_bands);
        for (size_t k = 0; k < bands.size(); ++k) {
            const HybridBand& h = bands[k];
            std::vector<float> yr(kN), yi(kN);
            ps_hybrid_analysis(*tables, layout, static_cast<int32_t>(k), xr.data(), xi.data(), kN,
                               yr.data(), yi.data());
            double peak = 0, worst = 0;
            for (int n = 0; n < kN; ++n) {
                std::complex<double> want = 0;
                for (int j = 0; j < 13; ++j) {
                    std::complex<double> m = 0;
                    for (int q : h.q) {
                        m += h.bands == 2
                                 ? std::complex<double>(std::cos(kPi * q * (j - 6)))
                                 : std::polar(1.0, 2 * kPi * (q + 0.5) * (j - 6) / h.bands);
                    }
                    want += double(h.prototype[j]) * m *
                            std::complex<double>(xr[n + 12 - j], xi[n + 12 - j]);
                }
                peak = std::max(peak, std::abs(want));
                worst = std::max(worst, std::abs(want - std::complex<double>(yr[n], yi[n])));
            }
            EXPECT_LT(worst, peak * 1e-5) << "layout " << layout << " band " << k;
        }
    }
}

// Each hybrid band passes a tone at its centre frequency (in QMF band
// units: QMF band p spans p..p+1), more than any other band of its QMF
// band does; and the bands of a QMF band sum to its input six slots
// earlier, which the hybrid synthesis relies on.
TEST_F(PsTablesFixture, HybridBandsSitAtTheirCentresAndSumToTheInput) {
    constexpr int kN = 64;
    for (int32_t layout = 0; layout < 2; ++layout) {
        const PsLayout& l = kPsLayouts[layout];
        const float* centres = layout ? kPsCentre34 : kPsCentre20;
        for (int32_t k = 0; k < l.hybrid_bands; ++k) {
            const int32_t p = tables->hybrid_qmf_band[layout][k];
            // In QMF band p's signal, frequency f turns by nu per slot:
            // the band's centre p + 1/2 lies at +1/4 for even p, -1/4 for odd.
            const double nu = (centres[k] - p - 0.5) / 2 + (p % 2 ? -0.25 : 0.25);
            std::vector<float> xr(kN + 12), xi(kN + 12);
            for (int i = 0; i < kN + 12; ++i) {
                xr[i] = static_cast<float>(std::cos(2 * kPi * nu * i));
                xi[i] = static_cast<float>(std::sin(2 * kPi * nu * i));
            }
            double best_other = 0, own = 0;
            std::vector<double> sum_r(kN, 0), sum_i(kN, 0);
            for (int32_t j = 0; j < l.hybrid_bands; ++j) {
                if (tables->hybrid_qmf_band[layout][j] != p) continue;
                std::vector<float> yr(kN), yi(kN);
                ps_hybrid_analysis(*tables, layout, j, xr.data(), xi.data(), kN, yr.data(),
                                   yi.data());
                const double gain = std::hypot(yr[kN / 2], yi[kN / 2]);
                if (j == k) own = gain;
                if (j != k) best_other = std::max(best_other, gain);
                for (int n = 0; n < kN; ++n) {
                    sum_r[n] += yr[n];
                    sum_i[n] += yi[n];
                }
            }
            EXPECT_GT(own, 0.7) << "layout " << layout << " band " << k;
            EXPECT_GT(own, 2 * best_other) << "layout " << layout << " band " << k;
            if (k > 0 && tables->hybrid_qmf_band[layout][k - 1] == p) continue;
            for (int n = 0; n < kN; ++n) {
                EXPECT_NEAR(sum_r[n], xr[n + 6], 1e-5) << "layout " << layout << " QMF " << p;
                EXPECT_NEAR(sum_i[n], xi[n + 6], 1e-5) << "layout " << layout << " QMF " << p;
            }
        }
    }
}

struct HeCase {
    const char* name;
    int32_t channels;
    double min_snr_db;
};

// Cuts of real HE-AAC streams (tests/make_test_streams.sh says which) and
// ffmpeg's decode of each cut.
const HeCase kHeCases[] = {
    {"he_bear_stereo", 2, 85.0},
    {"he_h265_stereo", 2, 85.0},
    {"he_bunny_coupled", 2, 85.0},
    {"ps_shaka_mono", 2, 85.0},
};

TEST(SbrEndToEnd, MatchesFfmpegAtTheSameLengthAndAlignment) {
    for (const HeCase& c : kHeCases) {
        const std::string base = std::string(VELLAAC_TEST_DATA) + "/he/" + c.name;
        const std::vector<uint8_t> stream = read_file(base + ".aac");
        const std::vector<int16_t> want = to_samples(read_file(base + ".ref.s16"));
        ASSERT_FALSE(stream.empty()) << c.name;
        const HeStream got = decode_he_adts(stream);
        EXPECT_EQ(got.channels, c.channels) << c.name;
        ASSERT_EQ(got.pcm.size(), want.size()) << c.name;
        EXPECT_EQ(got.frames_with_sbr_errors, 0) << c.name;
        EXPECT_EQ(got.output.object_type, c.name[0] == 'p' ? kAudioObjectPs : kAudioObjectSbr)
            << c.name;
        // ADTS signals nothing of SBR: the first frame showed it.
        EXPECT_EQ(got.output.known_after, 1) << c.name;
        EXPECT_GE(snr_db(want, got.pcm), c.min_snr_db) << c.name;
    }
}

// What a decoder reports producing, by how it was opened and what the
// configuration signalled, and what it then gives.
TEST(SbrEndToEnd, OutputFollowsTheModeAndTheSignalling) {
    const DecoderLimits full{2, 0, SbrMode::kFullRate, true};
    const DecoderLimits no_ps{2, 0, SbrMode::kFullRate, false};
    const DecoderLimits core{2, 0};
    struct Case {
        const char* stream;  // under tests/data
        DecoderLimits limits;
        int32_t sbr, ps;  // signalled
        int32_t object_type, channels, frame_length, known_after;
    } const cases[] = {
        // Implicit: the first frame shows SBR (and PS).
        {"he/ps_shaka_mono", full, -1, -1, kAudioObjectPs, 2, 2048, 1},
        {"he/he_bear_stereo", full, -1, -1, kAudioObjectSbr, 2, 2048, 1},
        // Explicit: known before the first frame.
        {"he/ps_shaka_mono", full, 1, 1, kAudioObjectPs, 2, 2048, 0},
        {"he/he_bear_stereo", full, 1, 0, kAudioObjectSbr, 2, 2048, 0},
        // PS signalled absent, or not allowed: the mono SBR stream stays mono.
        {"he/ps_shaka_mono", full, 1, 0, kAudioObjectSbr, 1, 2048, 0},
        {"he/ps_shaka_mono", no_ps, -1, -1, kAudioObjectSbr, 1, 2048, 1},
        // SBR signalled absent: the core alone, though the frames carry it.
        {"he/he_bear_stereo", full, 0, -1, kAudioObjectAacLc, 2, 1024, 0},
        // The core rate, whatever the stream.
        {"he/he_bear_stereo", core, 1, -1, kAudioObjectAacLc, 2, 1024, 0},
        // An AAC LC stream stays at the core's rate.
        {"sample", full, -1, -1, kAudioObjectAacLc, 2, 1024, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stream) + " sbr " + std::to_string(c.sbr) + " ps " +
                     std::to_string(c.ps) + (c.limits.parametric_stereo ? " PS allowed" : ""));
        const std::vector<uint8_t> stream =
            read_file(std::string(VELLAAC_TEST_DATA) + "/" + c.stream + ".aac");
        ASSERT_FALSE(stream.empty());
        const HeStream got = decode_he_adts(stream, c.limits, c.sbr, c.ps);
        EXPECT_EQ(got.output.object_type, c.object_type);
        EXPECT_EQ(got.output.channels, c.channels);
        EXPECT_EQ(got.channels, c.channels);
        EXPECT_EQ(got.output.frame_length, c.frame_length);
        EXPECT_EQ(got.output.known_after, c.known_after);
        EXPECT_EQ(got.pcm.size(), static_cast<size_t>(got.frames) * c.frame_length * c.channels);
        if (c.frame_length == 1024) {
            // The core's output, exactly as a decoder opened for it gives.
            EXPECT_EQ(got.pcm, decode_he_adts(stream, core).pcm);
        }
    }
}

// A multichannel stream signalled as SBR whose elements carry no SBR data
// (LFE among them): every channel is its core upsampled through the QMF
// banks, all with one delay.  Each is compared with its core decode at
// every lag up to two frames: the best lag is the banks' delay for every
// channel and the match is close.
TEST(SbrEndToEnd, ElementsWithoutSbrDataAreUpsampledWithOneDelay) {
    const std::vector<uint8_t> stream =
        read_file(std::string(VELLAAC_TEST_DATA) + "/multichannel/c6_32k.aac");
    ASSERT_FALSE(stream.empty());
    const HeStream core = decode_he_adts(stream, DecoderLimits{6, 0});
    const HeStream up = decode_he_adts(stream, DecoderLimits{6, 0, SbrMode::kFullRate, true}, 1, 0);
    ASSERT_EQ(core.channels, 6);
    ASSERT_EQ(up.channels, 6);
    EXPECT_EQ(up.output.frame_length, 2048);
    ASSERT_EQ(up.pcm.size(), 2 * core.pcm.size());
    const size_t frames = core.pcm.size() / 6;
    for (int32_t c = 0; c < 6; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        double best = -1;
        int32_t best_lag = 0;
        for (int32_t lag = 0; lag < 2 * 2048; ++lag) {
            double xy = 0, xx = 0, yy = 0;
            for (size_t n = 0; 2 * n + lag < 2 * frames; ++n) {
                const double x = core.pcm[6 * n + c];
                const double y = up.pcm[6 * (2 * n + lag) + c];
                xy += x * y;
                xx += x * x;
                yy += y * y;
            }
            const double r = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
            if (r > best) {
                best = r;
                best_lag = lag;
            }
        }
        EXPECT_GT(best, 0.999);
        // 962 samples at the output rate: the delay of the two banks.
        EXPECT_EQ(best_lag, 962);
    }
}

// A damaged payload leaves its frame the core upsampled: the output keeps
// its length and stays near the reference elsewhere.
TEST(SbrEndToEnd, DamagedPayloadsKeepEveryFrame) {
    const std::string base = std::string(VELLAAC_TEST_DATA) + "/he/he_bear_stereo";
    std::vector<uint8_t> stream = read_file(base + ".aac");
    ASSERT_FALSE(stream.empty());
    const HeStream clean = decode_he_adts(stream);
    std::mt19937 random(3);
    // Flip bits in the second half of frames, where the fill element with
    // the SBR payload lies.
    size_t pos = 0;
    while (pos + 7 <= stream.size()) {
        const int32_t length = adts_frame_length(stream.data() + pos);
        for (int i = 0; i < 4; ++i) stream[pos + length / 2 + random() % (length / 2)] ^= 0x10;
        pos += length;
    }
    const HeStream damaged = decode_he_adts(stream);
    ASSERT_EQ(damaged.pcm.size(), clean.pcm.size());
    // The frames whose payload could not be used say so.
    EXPECT_GT(damaged.frames_with_sbr_errors, 0);
    // No frame turns to garbage: none has much more energy than the clean
    // decode's loudest (a wrong gain or an unread value would blow up).
    const size_t frame = static_cast<size_t>(kSbrFrameSamples) * clean.channels;
    const auto energy = [&](const std::vector<int16_t>& pcm, size_t f) {
        double sum = 0;
        for (size_t i = f; i < f + frame; ++i) sum += double(pcm[i]) * pcm[i];
        return sum;
    };
    double loudest = 0;
    for (size_t f = 0; f < clean.pcm.size(); f += frame) {
        loudest = std::max(loudest, energy(clean.pcm, f));
    }
    for (size_t f = 0; f < damaged.pcm.size(); f += frame) {
        EXPECT_LT(energy(damaged.pcm, f), 4 * loudest) << "frame " << f / frame;
    }
}

// A unit lost in an SBR stream (one frame, then a run of three): what stands
// in is the concealed core upsampled, at the stream's rate and frame length
// and in its channels, neither the last frame's output again nor out of
// level with the clean decode; the decode after it comes back to the clean
// one.
TEST(SbrEndToEnd, ConcealedFramesAreTheirCoreUpsampled) {
    constexpr int32_t kFirstLost = 4;
    for (const char* name : {"he_bear_stereo", "ps_shaka_mono"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> stream =
            read_file(std::string(VELLAAC_TEST_DATA) + "/he/" + name + ".aac");
        ASSERT_FALSE(stream.empty());
        const HeStream clean = decode_he_adts(stream);
        for (const int32_t run : {1, 3}) {
            SCOPED_TRACE("run of " + std::to_string(run));
            HeStream got;
            HeDecoder decoder;
            size_t pos = 0;
            for (int32_t f = 0; pos + 7 <= stream.size(); ++f) {
                const int32_t length = adts_frame_length(stream.data() + pos);
                ASSERT_TRUE(length >= 7 && pos + length <= stream.size());
                if (f >= kFirstLost && f < kFirstLost + run) {
                    EXPECT_GT(aac_decoder_conceal_frame(decoder.core.get()), 0);
                    EXPECT_EQ(aac_decoder_frame_length(decoder.core.get()), kSbrFrameSamples);
                    take_frame(decoder.core.get(), false, &got);
                } else {
                    take_frame(decoder.core.get(), decoder.decode(stream.data() + pos, length),
                               &got);
                }
                pos += length;
            }
            ASSERT_EQ(got.pcm.size(), clean.pcm.size());
            ASSERT_GT(clean.frames, kFirstLost + run + 6);
            const size_t frame = static_cast<size_t>(kSbrFrameSamples) * clean.channels;
            const auto slice = [&](const std::vector<int16_t>& pcm, int32_t from, int32_t to) {
                return std::vector<int16_t>(pcm.begin() + from * frame, pcm.begin() + to * frame);
            };
            const auto level_db = [&](const std::vector<int16_t>& pcm) {
                double sum = 0;
                for (int16_t v : pcm) sum += double(v) * v;
                return 10 * std::log10(sum / pcm.size() + 1e-9);
            };
            EXPECT_EQ(slice(got.pcm, 0, kFirstLost), slice(clean.pcm, 0, kFirstLost));
            for (int32_t f = kFirstLost; f < kFirstLost + run; ++f) {
                EXPECT_NE(slice(got.pcm, f, f + 1), slice(got.pcm, f - 1, f)) << "frame " << f;
            }
            // Before the fade begins: the clean frame's level (0.2 dB off
            // for both streams), though the frame has no SBR band of its own.
            EXPECT_NEAR(level_db(slice(got.pcm, kFirstLost, kFirstLost + 1)),
                        level_db(slice(clean.pcm, kFirstLost, kFirstLost + 1)), 3.0);
            // Four frames on, the decode is the stream's again (21 and 32 dB
            // of SNR here: the lost units' envelope deltas stay lost).
            const int32_t after = kFirstLost + run + 4;
            EXPECT_GT(
                snr_db(slice(clean.pcm, after, clean.frames), slice(got.pcm, after, clean.frames)),
                15.0);
        }
    }
}

}  // namespace
}  // namespace vellaac::test
