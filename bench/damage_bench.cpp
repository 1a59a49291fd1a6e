// How damaged streams sound, decoder by decoder: clean ADTS streams of the
// corpus (music, speech, noise substitution; as they are and with CRCs
// added) are damaged by bit errors over their payloads, by bursts of random
// bytes in some frames and by payloads replaced whole, then decoded by
// vellaac, ffmpeg and FAAD2 (its library, a refused frame counted as
// silence, since its program stops at the first), and each decode is scored
// against the same decoder's decode of the clean stream.  A benchmark, not a
// test: it prints a table and judges nothing.
//
//   damage_bench VELLAAC_PROGRAM [CORPUS_DIR] [WORK_DIR]
//
// Scores, summed or averaged over the streams of each row:
//   length   streams whose decode kept the clean decode's length
//   garbage  damaged frames whose peak exceeds the clean frame's by > 6 dB
//   clicks   frame edges where the step between two samples exceeds three
//            times the clean signal's there by more than 1000
//   level    mean |dB| of the damaged frames' energy against the clean
//            frames', and the share within 3 dB (frames above -60 dBFS)
//   away     share of the frames two or more away from any damage that are
//            the clean ones (within 1 in every sample)
//   lsd      mean log-spectral distance (dB) of the damaged frames
#include <neaacdec.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decoder/aac_decoder.h"
#include "decoder/adts.h"
#include "tests/band_comparison.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Pcm = std::vector<int16_t>;

constexpr int kFrame = 1024;

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

struct Stream {
    std::vector<Bytes> frames;  // whole ADTS frames
    int channels = 0;
    int header = 7;  // bytes before the payload
};

Stream split(const Bytes& bytes) {
    Stream s;
    size_t at = 0;
    vellaac::AdtsHeader h;
    while (at < bytes.size() &&
           vellaac::parse_adts_header(bytes.data() + at, bytes.size() - at, &h) &&
           at + h.frame_length <= bytes.size()) {
        s.frames.emplace_back(bytes.begin() + at, bytes.begin() + at + h.frame_length);
        s.channels = h.channel_configuration;
        s.header = h.header_size;
        at += h.frame_length;
    }
    return s;
}

// The same frames with a CRC: protection_absent 0 and adts_error_check over
// the header and the block's protected bits, as a parse of it finds them.
Stream with_crc(const Stream& in) {
    Stream out = in;
    out.header = 9;
    auto meter = std::make_unique<vellaac::AacDecoderState>();
    aac_decoder_init(meter.get());
    for (Bytes& f : out.frames) {
        vellaac::AdtsHeader h;
        vellaac::read_adts_header(f.data(), &h);
        aac_decoder_select_rate(meter.get(), h.sampling_frequency_index);
        Bytes g(f.begin(), f.begin() + 7);
        g[1] &= 0xFE;
        g.insert(g.end(), {0, 0});
        g.insert(g.end(), f.begin() + 7, f.end());
        const uint32_t length = static_cast<uint32_t>(g.size());
        g[3] = static_cast<uint8_t>((g[3] & 0xFC) | ((length >> 11) & 3));
        g[4] = static_cast<uint8_t>(length >> 3);
        g[5] = static_cast<uint8_t>((g[5] & 0x1F) | ((length & 7) << 5));
        vellaac::read_adts_header(g.data(), &h);
        aac_measure_raw_data_block(meter.get(), g.data() + 9, static_cast<int32_t>(g.size() - 9));
        const uint16_t crc = vellaac::adts_block_crc(g.data() + 9, aac_decoder_frame(meter.get()),
                                                     vellaac::adts_header_crc(g.data(), h));
        g[7] = static_cast<uint8_t>(crc >> 8);
        g[8] = static_cast<uint8_t>(crc);
        f = std::move(g);
    }
    aac_decoder_free(meter.get());
    return out;
}

struct Damage {
    const char* name;
    enum Kind { kBits, kBursts, kPayloads } kind;
    double amount;  // bit error rate, or share of frames
};

// Damages the payloads (the bytes after each header); returns which frames.
std::vector<bool> damage(Stream* s, const Damage& d, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<bool> hit(s->frames.size(), false);
    for (size_t i = 0; i < s->frames.size(); ++i) {
        Bytes& f = s->frames[i];
        const size_t start = static_cast<size_t>(s->header);
        if (f.size() <= start) continue;
        const size_t payload = f.size() - start;
        if (d.kind == Damage::kBits) {
            // Bit errors at the rate, drawn as gaps between them.
            std::geometric_distribution<size_t> gap(d.amount);
            for (size_t bit = gap(rng); bit < 8 * payload; bit += 1 + gap(rng)) {
                f[start + bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
                hit[i] = true;
            }
            continue;
        }
        if (uniform(rng) >= d.amount) continue;
        hit[i] = true;
        if (d.kind == Damage::kPayloads) {
            for (size_t k = start; k < f.size(); ++k) f[k] = static_cast<uint8_t>(rng());
        } else {
            const size_t length = std::min<size_t>(payload, 1 + rng() % 16);
            const size_t at = start + rng() % (payload - length + 1);
            for (size_t k = at; k < at + length; ++k) f[k] = static_cast<uint8_t>(rng());
        }
    }
    return hit;
}

Bytes joined(const Stream& s) {
    Bytes out;
    for (const Bytes& f : s.frames) out.insert(out.end(), f.begin(), f.end());
    return out;
}

Pcm read_pcm(const fs::path& path) {
    const Bytes b = read_file(path);
    Pcm pcm(b.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    }
    return pcm;
}

Pcm run_decoder(const std::string& command, const fs::path& out) {
    fs::remove(out);
    if (std::system(command.c_str()) != 0 && !fs::exists(out)) return {};
    return read_pcm(out);
}

Pcm decode_vellaac(const std::string& program, const fs::path& in, const fs::path& work) {
    const fs::path out = work / "vellaac.raw";
    return run_decoder(program + " decode -q '" + in.string() + "' -o '" + out.string() +
                           "' --format raw 2>/dev/null",
                       out);
}

Pcm decode_ffmpeg(const fs::path& in, const fs::path& work) {
    const fs::path out = work / "ffmpeg.raw";
    return run_decoder(
        "ffmpeg -nostdin -v quiet -y -i '" + in.string() + "' -f s16le '" + out.string() + "'",
        out);
}

// FAAD2's library frame by frame; a frame it refuses gives silence.
Pcm decode_faad(const Stream& s) {
    Pcm pcm;
    NeAACDecHandle h = NeAACDecOpen();
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(h);
    config->outputFormat = FAAD_FMT_16BIT;
    NeAACDecSetConfiguration(h, config);
    unsigned long rate = 0;
    unsigned char channels = 0;
    Bytes first = s.frames.empty() ? Bytes{} : s.frames[0];
    if (first.empty() || NeAACDecInit(h, first.data(), first.size(), &rate, &channels) < 0) {
        NeAACDecClose(h);
        return pcm;
    }
    for (const Bytes& frame : s.frames) {
        Bytes f = frame;
        NeAACDecFrameInfo info{};
        const int16_t* out =
            static_cast<const int16_t*>(NeAACDecDecode(h, &info, f.data(), f.size()));
        if (info.error != 0 || out == nullptr) {
            pcm.insert(pcm.end(), static_cast<size_t>(kFrame) * s.channels, 0);
            continue;
        }
        pcm.insert(pcm.end(), out, out + info.samples);
    }
    NeAACDecClose(h);
    return pcm;
}

struct Score {
    int streams = 0;
    int length_kept = 0;
    long garbage = 0;
    long clicks = 0;
    long damaged_frames = 0;  // with clean energy, for the level
    double level_db = 0;      // sum of |dB|
    long level_within = 0;
    long away = 0;
    long away_same = 0;
    double lsd = 0;
    long lsd_frames = 0;
};

double spectrum_distance(const int16_t* a, const int16_t* b, int channels) {
    // Each channel's power spectrum of the frame (Hann window), in dB.
    double sum = 0;
    int bins = 0;
    for (int c = 0; c < channels; ++c) {
        std::vector<std::complex<double>> x(kFrame), y(kFrame);
        for (int n = 0; n < kFrame; ++n) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * n / kFrame);
            x[n] = w * a[n * channels + c];
            y[n] = w * b[n * channels + c];
        }
        vellaac::test::band_comparison_detail::fft(x);
        vellaac::test::band_comparison_detail::fft(y);
        for (int k = 1; k < kFrame / 2; ++k) {
            const double px = 10 * std::log10(std::norm(x[k]) + 1e2);
            const double py = 10 * std::log10(std::norm(y[k]) + 1e2);
            sum += (px - py) * (px - py);
            ++bins;
        }
    }
    return std::sqrt(sum / bins);
}

void score(const Pcm& clean, const Pcm& got, const std::vector<bool>& hit, int channels, Score* s) {
    ++s->streams;
    if (clean.empty()) return;
    if (got.size() == clean.size()) ++s->length_kept;
    const size_t frame_values = static_cast<size_t>(kFrame) * channels;
    const size_t frames = std::min(clean.size(), got.size()) / frame_values;
    auto peak = [&](const Pcm& p, size_t f) {
        int m = 0;
        for (size_t i = f * frame_values; i < (f + 1) * frame_values; ++i)
            m = std::max(m, std::abs(int{p[i]}));
        return m;
    };
    auto energy = [&](const Pcm& p, size_t f) {
        double e = 0;
        for (size_t i = f * frame_values; i < (f + 1) * frame_values; ++i) e += double(p[i]) * p[i];
        return e / frame_values;
    };
    auto step = [&](const Pcm& p, size_t f) {
        // The largest step between neighbouring samples of a channel across
        // the edge before frame f.
        int m = 0;
        for (int c = 0; c < channels; ++c) {
            for (int k = -2; k < 2; ++k) {
                const size_t i = (f * kFrame + k) * channels + c;
                m = std::max(m, std::abs(int{p[i + channels]} - int{p[i]}));
            }
        }
        return m;
    };
    for (size_t f = 0; f < frames; ++f) {
        const bool damaged = f < hit.size() && hit[f];
        bool near = false;
        for (size_t g = f >= 1 ? f - 1 : 0; g <= f + 1 && g < hit.size(); ++g)
            near = near || hit[g];
        if (!near) {
            ++s->away;
            bool same = true;
            for (size_t i = f * frame_values; i < (f + 1) * frame_values && same; ++i) {
                same = std::abs(int{clean[i]} - int{got[i]}) <= 1;
            }
            s->away_same += same;
        }
        if (f > 0 && step(got, f) > 3 * step(clean, f) + 1000) ++s->clicks;
        if (!damaged) continue;
        const int pc = peak(clean, f), pg = peak(got, f);
        if (pg > 2 * pc && pg > 64) ++s->garbage;
        const double ec = energy(clean, f), eg = energy(got, f);
        if (ec > 32768.0 * 32768.0 * 1e-6) {
            const double db = std::fabs(10 * std::log10((eg + 1e-3) / ec));
            ++s->damaged_frames;
            s->level_db += db;
            s->level_within += db <= 3.0;
        }
        s->lsd += spectrum_distance(&clean[f * frame_values], &got[f * frame_values], channels);
        ++s->lsd_frames;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: damage_bench VELLAAC_PROGRAM [CORPUS_DIR] [WORK_DIR]\n");
        return 2;
    }
    const std::string program = argv[1];
    const fs::path corpus = argc > 2 ? argv[2] : VELLAAC_CORPUS;
    const fs::path work = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "damage_bench";
    fs::create_directories(work);
    const char* names[] = {"lc128_music44s", "lc64_music44s",  "lc24_speech16m",
                           "lc32_music16m",  "pns64_music44s", "pns24_speech16m"};
    const Damage damages[] = {
        {"ber 1e-5", Damage::kBits, 1e-5},        {"ber 1e-4", Damage::kBits, 1e-4},
        {"ber 1e-3", Damage::kBits, 1e-3},        {"burst 1%", Damage::kBursts, 0.01},
        {"burst 5%", Damage::kBursts, 0.05},      {"burst 10%", Damage::kBursts, 0.10},
        {"payload 1%", Damage::kPayloads, 0.01},  {"payload 5%", Damage::kPayloads, 0.05},
        {"payload 10%", Damage::kPayloads, 0.10},
    };
    const char* decoders[] = {"vellaac", "ffmpeg", "faad2"};
    std::printf(
        "| crc | damage | decoder | length kept | garbage frames | clicks | lost-frame level "
        "|dB| (within 3 dB) | frames 2 away unchanged | mean LSD dB |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (int crc = 0; crc < 2; ++crc) {
        for (const Damage& d : damages) {
            Score scores[3];
            uint32_t seed = 1;
            for (const char* name : names) {
                const Bytes bytes = read_file(corpus / (std::string(name) + ".aac"));
                Stream clean = split(bytes);
                if (clean.frames.empty()) continue;
                if (crc) clean = with_crc(clean);
                Stream damaged = clean;
                const std::vector<bool> hit = damage(&damaged, d, seed++);
                const fs::path clean_path = work / "clean.aac", damaged_path = work / "damaged.aac";
                write_file(clean_path, joined(clean));
                write_file(damaged_path, joined(damaged));
                const Pcm results[3][2] = {
                    {decode_vellaac(program, clean_path, work),
                     decode_vellaac(program, damaged_path, work)},
                    {decode_ffmpeg(clean_path, work), decode_ffmpeg(damaged_path, work)},
                    {decode_faad(clean), decode_faad(damaged)}};
                for (int k = 0; k < 3; ++k) {
                    // FAAD2's library gives nothing for the first frame: its
                    // frames are one behind.
                    std::vector<bool> shifted = hit;
                    if (k == 2 && !shifted.empty()) shifted.erase(shifted.begin());
                    score(results[k][0], results[k][1], shifted, clean.channels, &scores[k]);
                }
            }
            for (int k = 0; k < 3; ++k) {
                const Score& s = scores[k];
                std::printf(
                    "| %s | %s | %s | %d/%d | %ld | %ld | %.1f (%.0f%%) | %.1f%% | %.2f |\n",
                    crc ? "yes" : "no", d.name, decoders[k], s.length_kept, s.streams, s.garbage,
                    s.clicks, s.damaged_frames ? s.level_db / s.damaged_frames : 0.0,
                    s.damaged_frames ? 100.0 * s.level_within / s.damaged_frames : 0.0,
                    s.away ? 100.0 * s.away_same / s.away : 0.0,
                    s.lsd_frames ? s.lsd / s.lsd_frames : 0.0);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
