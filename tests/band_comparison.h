// Comparison of two decodes by their power spectra, for streams with noise
// bands (perceptual noise substitution), where two correct decoders differ
// sample by sample, their noise generators differing, but agree on the power
// in each band and on how alike the two channels are.  The measure of the
// shared corpus's tools/bandcmp.cpp, over third-octave bands between 100 Hz
// and 0.45 of the rate, in Hann-windowed blocks of 2048 samples, hop 1024:
//   max_db    the largest |power difference| in dB of a band averaged over
//             the whole decode (bands more than 50 dB below the reference's
//             loudest band are not judged)
//   frame_db  the 90th percentile over blocks of the mean |dB difference|
//             across bands
//   coh       the largest difference of inter-channel coherence (stereo)
//
// Beside a stream NAME.aac with noise bands lie two references, NAME.ref.s16
// and NAME.ref2.s16, each another decoder's decode; a decode matches when it
// has a reference's length and is within 0.5 dB in max_db and frame_db and
// 0.06 in coh of it.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "tests/stream_fixture.h"

namespace vellaac::test {

struct BandComparison {
    int bands = 0;        // bands judged
    size_t blocks = 0;    // blocks measured; 0: too short to compare
    double max_db = 0;    // dB
    double frame_db = 0;  // dB
    double coh = 0;       // 0..1
};

inline constexpr double kNoiseMaxDb = 0.5;
inline constexpr double kNoiseFrameDb = 0.5;
inline constexpr double kNoiseCoherence = 0.06;

namespace band_comparison_detail {

using Complex = std::complex<double>;

// In-place radix-2 FFT of a power-of-two length.
inline void fft(std::vector<Complex>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        for (size_t k = 0; k < length / 2; ++k) {
            const Complex w = std::polar(1.0, -2 * std::numbers::pi * k / length);
            for (size_t i = 0; i < n; i += length) {
                const Complex u = a[i + k];
                const Complex v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
            }
        }
    }
}

}  // namespace band_comparison_detail

// Compares test with ref (interleaved 16-bit PCM of `channels` channels at
// `rate` Hz) over their common length.
inline BandComparison compare_bands(const std::vector<int16_t>& ref,
                                    const std::vector<int16_t>& test, int channels, double rate) {
    using band_comparison_detail::Complex;
    constexpr int kN = 2048;
    constexpr int kHop = 1024;
    const int ch = std::clamp(channels, 1, 2);
    const size_t frames = std::min(ref.size(), test.size()) / static_cast<size_t>(channels);
    std::vector<double> edges;
    const double top = 0.45 * rate;
    for (double f = 100; f < top; f *= std::pow(2.0, 1.0 / 3)) edges.push_back(f);
    edges.push_back(top);
    const int nb = static_cast<int>(edges.size()) - 1;
    std::vector<double> window(kN);
    for (int i = 0; i < kN; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kN);

    // Per file, channel and band: power summed over the blocks; per file and
    // band: the cross power of the two channels.
    std::vector<double> power[2][2];
    std::vector<Complex> cross[2];
    for (auto& file : power) {
        for (auto& c : file) c.assign(nb, 0);
    }
    for (auto& x : cross) x.assign(nb, 0);
    std::vector<Complex> spectrum[2][2];
    std::vector<double> block_db;
    std::vector<double> block_power[2][2];
    for (auto& file : block_power) {
        for (auto& c : file) c.assign(nb, 0);
    }
    for (size_t start = 0; start + kN <= frames; start += kHop) {
        for (int file = 0; file < 2; ++file) {
            const std::vector<int16_t>& s = file ? test : ref;
            for (int c = 0; c < ch; ++c) {
                std::vector<Complex>& a = spectrum[file][c];
                a.resize(kN);
                for (int i = 0; i < kN; ++i) {
                    a[i] = s[(start + i) * channels + c] * window[i] / 32768.0;
                }
                band_comparison_detail::fft(a);
                for (int b = 0; b < nb; ++b) {
                    const int k0 = static_cast<int>(std::ceil(edges[b] * kN / rate));
                    const int k1 = static_cast<int>(std::floor(edges[b + 1] * kN / rate));
                    double p = 0;
                    Complex x = 0;
                    for (int k = k0; k <= k1 && k < kN / 2; ++k) {
                        p += std::norm(a[k]);
                        if (c == 1) x += spectrum[file][0][k] * std::conj(a[k]);
                    }
                    block_power[file][c][b] = p;
                    power[file][c][b] += p;
                    if (c == 1) cross[file][b] += x;
                }
            }
        }
        double sum = 0;
        int count = 0;
        for (int c = 0; c < ch; ++c) {
            for (int b = 0; b < nb; ++b) {
                const double pr = block_power[0][c][b];
                const double pt = block_power[1][c][b];
                if (pr < 1e-9) continue;  // about -90 dBFS per band: too quiet to judge
                sum += std::fabs(10 * std::log10((pt + 1e-12) / pr));
                ++count;
            }
        }
        if (count > 0) block_db.push_back(sum / count);
    }

    BandComparison result;
    result.blocks = block_db.size();
    if (result.blocks == 0) return result;
    const double blocks = static_cast<double>(result.blocks);
    double loudest = 0;
    for (int c = 0; c < ch; ++c) {
        for (int b = 0; b < nb; ++b) loudest = std::max(loudest, power[0][c][b] / blocks);
    }
    const double floor_power = std::max(1e-8, loudest * 1e-5);
    for (int c = 0; c < ch; ++c) {
        for (int b = 0; b < nb; ++b) {
            const double pr = power[0][c][b] / blocks;
            const double pt = power[1][c][b] / blocks;
            if (pr < floor_power) continue;
            ++result.bands;
            result.max_db = std::max(result.max_db, std::fabs(10 * std::log10((pt + 1e-12) / pr)));
        }
    }
    if (ch == 2) {
        for (int b = 0; b < nb; ++b) {
            if (power[0][0][b] / blocks < floor_power || power[0][1][b] / blocks < floor_power) {
                continue;
            }
            const double cr =
                std::abs(cross[0][b]) / std::sqrt(power[0][0][b] * power[0][1][b] + 1e-30);
            const double ct =
                std::abs(cross[1][b]) / std::sqrt(power[1][0][b] * power[1][1][b] + 1e-30);
            result.coh = std::max(result.coh, std::fabs(cr - ct));
        }
    }
    std::sort(block_db.begin(), block_db.end());
    result.frame_db = block_db[static_cast<size_t>(0.9 * (block_db.size() - 1))];
    return result;
}

// True when the stream at stem (its path without ".aac") has the two
// references of a stream with noise bands.
inline bool has_noise_references(const std::string& stem) {
    std::error_code ignored;
    return std::filesystem::exists(stem + ".ref2.s16", ignored);
}

// Empty when pcm matches NAME.ref.s16 or NAME.ref2.s16 of the stream at stem
// in length and spectrum; otherwise the figures against both.
inline std::string noise_decode_mismatch(const std::string& stem, const std::vector<int16_t>& pcm,
                                         int channels, int rate) {
    std::string figures;
    for (const char* suffix : {".ref.s16", ".ref2.s16"}) {
        const std::vector<int16_t> ref = to_samples(read_file(stem + suffix));
        const BandComparison c = compare_bands(ref, pcm, channels, rate);
        if (pcm.size() == ref.size() && c.blocks > 0 && c.max_db <= kNoiseMaxDb &&
            c.frame_db <= kNoiseFrameDb && c.coh <= kNoiseCoherence) {
            return {};
        }
        char line[200];
        std::snprintf(line, sizeof(line),
                      "%s%s: length %zu (decode %zu), %zu blocks, max_db %.2f frame_db %.2f "
                      "coh %.3f",
                      figures.empty() ? "" : "; ", suffix, ref.size(), pcm.size(), c.blocks,
                      c.max_db, c.frame_db, c.coh);
        figures += line;
    }
    return figures;
}

}  // namespace vellaac::test
