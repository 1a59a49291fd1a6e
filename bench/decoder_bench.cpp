// Decoding speed per frame, side by side in one process and one thread, on
// the same access units held in memory:
//
//   media_object/NAME  the media object as a host drives it: one bare access
//                      unit per ProcessInput, one 16-bit output buffer per
//                      ProcessOutput
//   core/NAME          the decoder core alone: load, decode, convert to 16-bit
//                      (for more than two channels a decoder opened for them)
//   ffmpeg/NAME        libavcodec's native AAC decoder (float output), when
//                      the build found libavcodec
//   faad/NAME          FAAD2 through libfaad's API (16-bit output), when the
//                      build found libfaad
//   he/NAME            an HE-AAC stream (tests/data/he): the core, then SBR
//                      and parametric stereo, converted to 16-bit
//
// Each benchmark runs one frame per iteration, cycling through the stream.
// Repetitions are interleaved at random and reported as medians; at the end a
// table gives microseconds per frame and the ratios ours / ffmpeg and ours /
// FAAD2 per stream.
//
// The streams are read at run time from the folder given by --streams=DIR,
// else $VELLAAC_BENCH_STREAMS, else the corpus beside the repository; the
// project's own test streams are always measured.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "decoder/aac_decoder.h"
#include "decoder/sampling_frequencies.h"
#include "primitives/convert.h"
#include "tests/media_object_fixture.h"
#include "tests/stream_fixture.h"

#if VELLAAC_HAVE_LIBAVCODEC
extern "C" {
#include <libavcodec/avcodec.h>
}
#endif
#if VELLAAC_HAVE_FAAD
#include <neaacdec.h>
#endif

using namespace vellaac;

namespace {

using vellaac::test::StreamFrames;

// The channels of a channel configuration (7 has eight).
int32_t configuration_channels(int32_t configuration) {
    return configuration == 7 ? 8 : configuration;
}

void decode_core(benchmark::State& bench, const StreamFrames* stream) {
    auto state = std::make_unique<AacDecoderState>();
    // Mono and stereo streams take the decoder the media object and the
    // library use; more channels one opened for them.
    const int32_t channels = configuration_channels(stream->channels);
    if (channels > 2) {
        aac_decoder_open(state.get(), DecoderLimits{channels, 0});
        aac_decoder_set_channel_configuration(state.get(), stream->channels);
    } else {
        aac_decoder_init(state.get());
    }
    const int32_t index = sampling_frequency_index_for_rate(stream->rate);
    auto pcm = std::make_unique<int16_t[]>(kMaxChannels * kFrameLength);
    size_t next = 0;
    for (auto _ : bench) {
        const auto& unit = stream->units[next];
        next = next + 1 == stream->units.size() ? 0 : next + 1;
        aac_decoder_load_access_unit(state.get(), unit.data(), static_cast<int32_t>(unit.size()));
        aac_decoder_select_rate(state.get(), index);
        aac_decoder_decode_frame(state.get());
        const float* sources[kMaxChannels];
        const int32_t decoded = aac_decoder_channel_count(state.get());
        for (int32_t c = 0; c < decoded; ++c) sources[c] = aac_decoder_samples(state.get(), c);
        ippsJoin_32f16s_D2L(sources, decoded, kFrameLength, pcm.get());
        benchmark::DoNotOptimize(pcm.get());
    }
    aac_decoder_free(state.get());
}

void decode_he(benchmark::State& bench, const StreamFrames* stream) {
    auto state = std::make_unique<AacDecoderState>();
    aac_decoder_open(state.get(), DecoderLimits{2, 0, SbrMode::kFullRate, true});
    aac_decoder_select_rate(state.get(), sampling_frequency_index_for_rate(stream->rate));
    auto pcm = std::make_unique<int16_t[]>(4 * kFrameLength);
    size_t next = 0;
    for (auto _ : bench) {
        const auto& unit = stream->units[next];
        next = next + 1 == stream->units.size() ? 0 : next + 1;
        aac_decoder_load_access_unit(state.get(), unit.data(), static_cast<int32_t>(unit.size()));
        aac_decoder_decode_frame(state.get());
        const int32_t decoded = aac_decoder_channel_count(state.get());
        const float* channels[2] = {aac_decoder_samples(state.get(), 0),
                                    aac_decoder_samples(state.get(), 1)};
        ippsJoin_32f16s_D2L(channels, decoded, aac_decoder_frame_length(state.get()), pcm.get());
        benchmark::DoNotOptimize(pcm.get());
    }
    aac_decoder_free(state.get());
}

void decode_media_object(benchmark::State& bench, const StreamFrames* stream) {
    using namespace vellaac::test;
    // The buffers outlive the object, which may hold an input when it is
    // released; the output holds a frame of eight channels.
    std::vector<std::unique_ptr<TestBuffer>> inputs;
    for (const auto& unit : stream->units) inputs.push_back(std::make_unique<TestBuffer>(unit));
    TestBuffer out(kMaxChannels * kFrameLength * sizeof(int16_t));
    Ref<IMediaObject> object = create_object();
    if (!object || set_types(object.get(), stream->rate, stream->channels, true) != S_OK) {
        bench.SkipWithError("the media object refused the stream's types");
        return;
    }
    size_t next = 0;
    REFERENCE_TIME time = 0;
    for (auto _ : bench) {
        TestBuffer* in = inputs[next].get();
        next = next + 1 == inputs.size() ? 0 : next + 1;
        object->ProcessInput(0, in, DMO_INPUT_DATA_BUFFERF_TIME, time, 0);
        time += 1000;
        DMO_OUTPUT_DATA_BUFFER record{&out, 0, 0, 0};
        DWORD status = 0;
        object->ProcessOutput(0, 1, &record, &status);
        benchmark::DoNotOptimize(out.storage().data());
    }
}

#if VELLAAC_HAVE_LIBAVCODEC
void decode_ffmpeg(benchmark::State& bench, const StreamFrames* stream) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (context == nullptr) {
        bench.SkipWithError("libavcodec has no AAC decoder");
        return;
    }
    // An AudioSpecificConfig for AAC LC, as a demuxer of bare units gives.
    const uint32_t index = static_cast<uint32_t>(sampling_frequency_index_for_rate(stream->rate));
    const uint32_t config = (2u << 11) | (index << 7) | (uint32_t{stream->channels} << 3);
    context->extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
    context->extradata[0] = static_cast<uint8_t>(config >> 8);
    context->extradata[1] = static_cast<uint8_t>(config);
    context->extradata_size = 2;
    context->sample_rate = static_cast<int>(stream->rate);
    context->thread_count = 1;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        bench.SkipWithError("libavcodec did not open its AAC decoder");
        return;
    }
    // Packets padded as libavcodec requires, made before timing.
    std::vector<AVPacket*> packets;
    for (const auto& unit : stream->units) {
        AVPacket* packet = av_packet_alloc();
        av_new_packet(packet, static_cast<int>(unit.size()));
        std::memcpy(packet->data, unit.data(), unit.size());
        packets.push_back(packet);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    size_t next = 0;
    for (auto _ : bench) {
        av_packet_ref(packet, packets[next]);
        next = next + 1 == packets.size() ? 0 : next + 1;
        avcodec_send_packet(context, packet);
        av_packet_unref(packet);
        while (avcodec_receive_frame(context, frame) == 0) {
            benchmark::DoNotOptimize(frame->data[0]);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    for (AVPacket*& p : packets) av_packet_free(&p);
    avcodec_free_context(&context);
}
#endif

#if VELLAAC_HAVE_FAAD
void decode_faad(benchmark::State& bench, const StreamFrames* stream) {
    NeAACDecHandle decoder = NeAACDecOpen();
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(decoder);
    config->outputFormat = FAAD_FMT_16BIT;
    NeAACDecSetConfiguration(decoder, config);
    // The AudioSpecificConfig of AAC LC that ffmpeg is given; an SBR stream
    // is found in its frames, as ours is.
    const uint32_t index = static_cast<uint32_t>(sampling_frequency_index_for_rate(stream->rate));
    const uint32_t asc = (2u << 11) | (index << 7) | (uint32_t{stream->channels} << 3);
    unsigned char bytes[2] = {static_cast<unsigned char>(asc >> 8),
                              static_cast<unsigned char>(asc)};
    unsigned long rate = 0;
    unsigned char channels = 0;
    if (NeAACDecInit2(decoder, bytes, 2, &rate, &channels) < 0) {
        NeAACDecClose(decoder);
        bench.SkipWithError("libfaad refused the configuration");
        return;
    }
    // Units padded, made before timing.
    std::vector<std::vector<unsigned char>> units;
    for (const auto& unit : stream->units) {
        units.emplace_back(unit.begin(), unit.end());
        units.back().resize(unit.size() + 64, 0);
    }
    size_t next = 0;
    for (auto _ : bench) {
        auto& unit = units[next];
        const unsigned long size = static_cast<unsigned long>(stream->units[next].size());
        next = next + 1 == units.size() ? 0 : next + 1;
        NeAACDecFrameInfo info;
        void* samples = NeAACDecDecode(decoder, &info, unit.data(), size);
        benchmark::DoNotOptimize(samples);
    }
    NeAACDecClose(decoder);
}
#endif

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Streams stay loaded for the whole run; benchmarks point into them.
std::map<std::string, StreamFrames>& streams() {
    static std::map<std::string, StreamFrames> loaded;
    return loaded;
}

// An HE-AAC stream: our core with SBR and PS after it, beside ffmpeg.
void register_he_stream(const std::string& name, const std::string& path) {
    if (!exists(path)) {
        std::fprintf(stderr, "decoder_bench: %s: no such stream, skipped\n", path.c_str());
        return;
    }
    const StreamFrames* stream = &(streams()[name] = vellaac::test::load_frames(path));
    benchmark::RegisterBenchmark(("he/" + name).c_str(), decode_he, stream);
#if VELLAAC_HAVE_LIBAVCODEC
    benchmark::RegisterBenchmark(("ffmpeg/" + name).c_str(), decode_ffmpeg, stream);
#endif
#if VELLAAC_HAVE_FAAD
    benchmark::RegisterBenchmark(("faad/" + name).c_str(), decode_faad, stream);
#endif
}

void register_stream(const std::string& name, const std::string& path, bool with_ffmpeg) {
    if (!exists(path)) {
        std::fprintf(stderr, "decoder_bench: %s: no such stream, skipped\n", path.c_str());
        return;
    }
    StreamFrames frames = vellaac::test::load_frames(path);
    if (frames.units.empty() || frames.rate == 0) {
        std::fprintf(stderr, "decoder_bench: %s: no ADTS frames, skipped\n", path.c_str());
        return;
    }
    const StreamFrames* stream = &(streams()[name] = std::move(frames));
    benchmark::RegisterBenchmark(("media_object/" + name).c_str(), decode_media_object, stream);
    benchmark::RegisterBenchmark(("core/" + name).c_str(), decode_core, stream);
#if VELLAAC_HAVE_LIBAVCODEC
    if (with_ffmpeg) {
        benchmark::RegisterBenchmark(("ffmpeg/" + name).c_str(), decode_ffmpeg, stream);
    }
#endif
#if VELLAAC_HAVE_FAAD
    if (with_ffmpeg) benchmark::RegisterBenchmark(("faad/" + name).c_str(), decode_faad, stream);
#endif
    (void)with_ffmpeg;
}

// Medians of every benchmark by name, for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
  public:
    TableReporter() : ConsoleReporter(::isatty(1) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!median && run.run_type == Run::RT_Aggregate) continue;
            const std::string name = run.run_name.function_name;
            // A single run stands for the median when there are no repetitions.
            if (median || times_.count(name) == 0) {
                times_[name] = run.GetAdjustedCPUTime() / 1000.0;  // ns to us
            }
        }
    }

    void print_table() const {
        std::printf("\n%-20s %12s %12s %12s %14s %14s %10s %12s\n", "stream", "media_object",
                    "core", "ffmpeg", "object/ffmpeg", "core/ffmpeg", "faad", "core/faad");
        for (const auto& [name, stream] : streams()) {
            (void)stream;
            const double object = find("media_object/" + name);
            // An HE-AAC stream's decode stands in the core's column.
            const double core = find("core/" + name) + find("he/" + name);
            const double ffmpeg = find("ffmpeg/" + name);
            const double faad = find("faad/" + name);
            if (object == 0 && core == 0 && ffmpeg == 0 && faad == 0) continue;  // filtered out
            std::printf("%-20s %12.2f %12.2f ", name.c_str(), object, core);
            if (ffmpeg > 0) {
                std::printf("%12.2f %14.2f %14.2f", ffmpeg, object / ffmpeg, core / ffmpeg);
            } else {
                std::printf("%12s %14s %14s", "-", "-", "-");
            }
            if (faad > 0) {
                std::printf(" %10.2f %12.2f\n", faad, core / faad);
            } else {
                std::printf(" %10s %12s\n", "-", "-");
            }
        }
        std::printf("(microseconds of CPU time per frame; medians when repeated)\n");
    }

  private:
    double find(const std::string& name) const {
        const auto it = times_.find(name);
        return it == times_.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string folder = VELLAAC_CORPUS;
    if (const char* env = std::getenv("VELLAAC_BENCH_STREAMS")) folder = env;
    // Defaults that suit a noisy machine: interleaved repetitions, medians.
    std::vector<std::string> defaults = {
        "--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
        "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.2"};
    std::vector<char*> args = {argv[0]};
    for (std::string& d : defaults) args.push_back(d.data());
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--streams=", 10) == 0) {
            folder = argv[i] + 10;
        } else {
            args.push_back(argv[i]);
        }
    }
    for (const char* name : {"lc128_music44s", "lc256_music48s", "lc32_music16m", "lc128_cast48s",
                             "pns64_music44s", "lc64_cast44m", "lc128_silence44s"}) {
        register_stream(name, folder + "/" + name + ".aac", true);
    }
    for (const char* name : {"sweep_noise44s", "buzz16m"}) {
        register_stream(name, std::string(VELLAAC_TEST_DATA) + "/" + name + ".aac", false);
    }
    // 5.1 and 7.1: a real 5.1 stream beside the corpus, and the project's
    // own.
    register_stream("mc_bunny_6ch", folder + "/../realfiles/set2/mc_bunny_6ch.aac", true);
    for (const char* name : {"c6_32k", "c7_32k"}) {
        register_stream(name, std::string(VELLAAC_TEST_DATA) + "/multichannel/" + name + ".aac",
                        true);
    }
    for (const char* name : {"he_bunny_coupled", "ps_shaka_mono"}) {
        register_he_stream(name, std::string(VELLAAC_TEST_DATA) + "/he/" + name + ".aac");
    }

    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_table();
    benchmark::Shutdown();
    return 0;
}
