// Decoding speed: access units held in memory, decoded and converted to
// interleaved 16-bit PCM one after another, reported as nanoseconds per
// frame.  Corpus streams are used when ../shared/corpus is beside the
// repository, the project's own streams always.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "decoder/aac_decoder.h"
#include "primitives/convert.h"
#include "tests/stream_fixture.h"

namespace {

void decode_stream(benchmark::State& bench, const std::string& path) {
    const auto units = vellaac::test::load_access_units(path);
    if (units.empty()) {
        bench.SkipWithError(("cannot read " + path).c_str());
        return;
    }
    auto state = std::make_unique<AacDecoderState>();
    aac_decoder_init(state.get());
    auto pcm = std::make_unique<int16_t[]>(2048);
    size_t next = 0;
    for (auto _ : bench) {
        const auto& unit = units[next];
        next = next + 1 == units.size() ? 0 : next + 1;
        aac_decoder_load_access_unit(state.get(), unit.bytes.data(),
                                     static_cast<int32_t>(unit.bytes.size()));
        aac_decoder_select_rate(state.get(), unit.sampling_frequency_index);
        aac_decode_frame(state.get(), &state->reader);
        const float* channels[2] = {state->time_buffer[0], state->time_buffer[1]};
        ippsJoin_32f16s_D2L(channels, state->channel_count, 1024, pcm.get());
        benchmark::DoNotOptimize(pcm.get());
    }
    bench.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(bench.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    aac_decoder_free(state.get());
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

int register_streams() {
    const std::string corpus = VELLAAC_CORPUS;
    for (const char* name :
         {"lc128_music44s", "vo128_music44s", "lc256_music48s", "lc64_cast44m", "lc32_music11s"}) {
        const std::string path = corpus + "/" + name + ".aac";
        if (exists(path)) {
            benchmark::RegisterBenchmark(name, decode_stream, path);
        }
    }
    for (const char* name : {"sweep_noise44s", "buzz16m"}) {
        benchmark::RegisterBenchmark(name, decode_stream,
                                     std::string(VELLAAC_TEST_DATA) + "/" + name + ".aac");
    }
    return 0;
}

const int registered = register_streams();

}  // namespace

BENCHMARK_MAIN();
