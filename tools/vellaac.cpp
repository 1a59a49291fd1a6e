// vellaac: decodes AAC-LC ADTS streams to 16-bit PCM.
//
//   vellaac decode INPUT -o OUTPUT
//
// Exit status: 0 success, 1 the input could not be decoded or the output not
// written, 2 a usage error.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "decoder/aac_decoder.h"
#include "primitives/convert.h"
#include "tools/adts_framer.h"
#include "tools/pcm_writer.h"
#include "tools/registration_commands.h"

#if defined(_WIN32) && !defined(O_CLOEXEC)
// Windows' C runtime calls close-on-exec "not inherited".
#define O_CLOEXEC O_NOINHERIT
#endif

namespace {

constexpr char kUsage[] =
    "usage: vellaac decode INPUT -o OUTPUT\n"
    "       vellaac register [MODULE] | unregister [MODULE] | list\n"
    "\n"
    "Decodes an AAC-LC stream in ADTS framing to 16-bit PCM.\n"
    "  INPUT    an .aac (ADTS) file, or - for standard input\n"
    "  OUTPUT   a name ending in .wav gives a WAV file, any other raw\n"
    "           interleaved signed 16-bit little-endian PCM; - is standard output\n"
    "\n"
    "options:\n"
    "  -o, --output OUTPUT   where to write the PCM\n"
    "  -h, --help            print this help and exit\n";

constexpr int kSamplesPerFrame = 1024;

constexpr int kSampleRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                  24000, 22050, 16000, 12000, 11025, 8000};

int usage_error(const std::string& message) {
    std::fprintf(stderr, "vellaac: %s\n%s", message.c_str(), kUsage);
    return 2;
}

int fail(const std::string& name, const std::string& message) {
    std::fprintf(stderr, "vellaac: %s: %s\n", name.c_str(), message.c_str());
    return 1;
}

struct DecoderHolder {
    std::unique_ptr<AacDecoderState> state = std::make_unique<AacDecoderState>();
    bool initialised = false;
    ~DecoderHolder() {
        if (initialised) aac_decoder_free(state.get());
    }
};

// Converts the decoder's time_buffer into interleaved PCM for the output's
// channel count.  A mono frame in a stereo output goes to both sides; a
// stereo frame in a mono output gives its first channel.
void frame_to_pcm(const AacDecoderState& state, int output_channels, int16_t* pcm) {
    const Ipp32f* sources[2] = {state.time_buffer[0], state.time_buffer[1]};
    if (output_channels == 2 && state.channel_count == 1) sources[1] = state.time_buffer[0];
    ippsJoin_32f16s_D2L(sources, output_channels, kSamplesPerFrame, pcm);
}

int decode(const std::string& input, const std::string& output) {
    const bool from_stdin = input == "-";
    const std::string in_name = from_stdin ? "standard input" : input;
    const std::string out_name = output == "-" ? "standard output" : output;

    int fd = STDIN_FILENO;
    if (!from_stdin) {
        fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail(in_name, std::strerror(errno));
    }
    struct FdCloser {
        int fd;
        ~FdCloser() {
            if (fd != STDIN_FILENO) ::close(fd);
        }
    } closer{fd};

    vellaac::FdSource source(fd);
    auto framer = std::make_unique<vellaac::AdtsFramer>(&source);
    vellaac::AdtsFrame frame;

    auto read_error = [&] { return fail(in_name, std::strerror(framer->read_error())); };

    vellaac::AdtsFramer::Result r = framer->next(&frame);
    if (r == vellaac::AdtsFramer::Result::kError) return read_error();
    if (r == vellaac::AdtsFramer::Result::kEnd) return fail(in_name, "no ADTS frame found");

    const vellaac::AdtsHeader first = frame.header;
    if (first.sampling_frequency_index > 11) {
        return fail(in_name, "unsupported sampling frequency index " +
                                 std::to_string(first.sampling_frequency_index));
    }
    const int sample_rate = kSampleRates[first.sampling_frequency_index];

    DecoderHolder decoder;
    AacDecoderState* state = decoder.state.get();
    aac_decoder_init(state);
    decoder.initialised = true;
    if (!aac_decoder_ready(state)) return fail(in_name, "decoder set-up failed: out of memory");

    int output_channels = first.channel_configuration == 1 || first.channel_configuration == 2
                              ? first.channel_configuration
                              : 0;
    vellaac::PcmWriter writer;
    bool writer_open = false;
    // Frames decoded before the output's channel count is known: they lie
    // before any decoded frame, so they are written as the silence the
    // decoder's buffers hold then.
    uint64_t pending_frames = 0;
    uint64_t frames = 0;
    uint64_t not_decoded = 0;
    int16_t pcm[2 * kSamplesPerFrame];

    for (; r == vellaac::AdtsFramer::Result::kFrame; r = framer->next(&frame)) {
        ++frames;
        int32_t result = kFrameNotDecoded;
        if (aac_decoder_load_access_unit(state, frame.access_unit,
                                         static_cast<int32_t>(frame.access_unit_size))) {
            aac_decoder_select_rate(state, first.sampling_frequency_index);
            result = aac_decode_frame(state, &state->reader);
        }
        if (result != kFrameDecoded) ++not_decoded;

        if (output_channels == 0) {
            if (result == kFrameDecoded &&
                (state->channel_count == 1 || state->channel_count == 2)) {
                output_channels = state->channel_count;
            } else if (result == kFrameDecoded) {
                return fail(in_name,
                            "unsupported channel count " + std::to_string(state->channel_count));
            } else {
                ++pending_frames;
                continue;
            }
        }
        if (!writer_open) {
            if (!writer.open(output, vellaac::pcm_format_for_path(output), sample_rate,
                             output_channels)) {
                return fail(out_name, writer.error());
            }
            writer_open = true;
            std::memset(pcm, 0, sizeof pcm);
            for (; pending_frames > 0; --pending_frames) {
                if (!writer.write(pcm, kSamplesPerFrame)) return fail(out_name, writer.error());
            }
        }
        frame_to_pcm(*state, output_channels, pcm);
        if (!writer.write(pcm, kSamplesPerFrame)) return fail(out_name, writer.error());
    }
    if (r == vellaac::AdtsFramer::Result::kError) return read_error();
    if (!writer_open) {
        return fail(in_name,
                    "no frame could be decoded to tell the channel count (channel "
                    "configuration " +
                        std::to_string(first.channel_configuration) + ")");
    }
    if (!writer.close()) return fail(out_name, writer.error());

    if (not_decoded > 0) {
        std::fprintf(stderr, "vellaac: %s: warning: %llu of %llu frames could not be decoded\n",
                     in_name.c_str(), static_cast<unsigned long long>(not_decoded),
                     static_cast<unsigned long long>(frames));
    }
    if (framer->skipped_bytes() > 0) {
        std::fprintf(stderr, "vellaac: %s: warning: skipped %llu bytes outside ADTS frames\n",
                     in_name.c_str(), static_cast<unsigned long long>(framer->skipped_bytes()));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed output pipe must surface as a write error (EPIPE), not end the
    // program silently.
#if defined(SIGPIPE)
    std::signal(SIGPIPE, SIG_IGN);
#endif

    if (argc < 2) return usage_error("no command given");
    const std::string_view command = argv[1];
    if (command == "-h" || command == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "register" || command == "unregister") {
        if (argc > 3) return usage_error("unexpected argument '" + std::string(argv[3]) + "'");
        const std::string module = argc > 2 ? argv[2] : "";
        return command == "register" ? vellaac::run_register(module)
                                     : vellaac::run_unregister(module);
    }
    if (command == "list") {
        if (argc > 2) return usage_error("unexpected argument '" + std::string(argv[2]) + "'");
        return vellaac::run_list();
    }
    if (command != "decode") return usage_error("unknown command '" + std::string(command) + "'");

    std::string input;
    std::string output;
    bool have_input = false;
    bool have_output = false;
    bool options_done = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options_done && (arg == "-h" || arg == "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!options_done && (arg == "-o" || arg == "--output")) {
            if (i + 1 >= argc) return usage_error("option " + std::string(arg) + " needs a value");
            if (have_output) return usage_error("more than one output given");
            output = argv[++i];
            have_output = true;
            continue;
        }
        if (!options_done && arg.rfind("--output=", 0) == 0) {
            if (have_output) return usage_error("more than one output given");
            output = std::string(arg.substr(9));
            have_output = true;
            continue;
        }
        if (!options_done && arg == "--") {
            options_done = true;
            continue;
        }
        if (!options_done && arg.size() > 1 && arg[0] == '-') {
            return usage_error("unknown option '" + std::string(arg) + "'");
        }
        if (have_input) return usage_error("unexpected argument '" + std::string(arg) + "'");
        input = std::string(arg);
        have_input = true;
    }
    if (!have_input) return usage_error("no input given");
    if (!have_output) return usage_error("no output given (-o OUTPUT)");
    if (output.empty()) return usage_error("empty output name");
    return decode(input, output);
}
