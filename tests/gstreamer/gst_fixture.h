// What the tests of the GStreamer plugin share: the environment that makes
// GStreamer find the plugin of this build (GST_PLUGIN_PATH) with a registry
// of its own in a scratch folder, whether an element they use is installed,
// the commands they run, the WAV files they read and the library's decode
// of ADTS frames they compare with.
#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/scratch_dir.h"
#include "tests/stream_fixture.h"
#include "tests/ts_builder.h"
#include "vellaac/vellaac.h"

namespace vellaac::test {

// True when name is a program on PATH.
inline bool on_path(const std::string& name) {
    return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

// A scratch folder whose registry.bin GStreamer builds afresh, with this
// build's plugin; GST_PLUGIN_FEATURE_RANK as the caller sets it.
class GstEnvironment {
  public:
    GstEnvironment() {
        setenv("GST_PLUGIN_PATH", VELLAAC_GST_PLUGIN_DIR, 1);
        setenv("GST_REGISTRY", (scratch_ / "registry.bin").c_str(), 1);
        unsetenv("GST_PLUGIN_FEATURE_RANK");
    }
    const ScratchDir& scratch() const { return scratch_; }

  private:
    ScratchDir scratch_;
};

// True when GStreamer (in this process) has an element named name: the
// demuxers, parsers and sinks come from the base, good and bad plugin
// packages, which may be missing where the development files are not.
inline bool has_element(const char* name) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (factory == nullptr) return false;
    gst_object_unref(factory);
    return true;
}

// What a shell command printed (standard output and error) and its exit
// status.
struct CommandRun {
    int status = -1;
    std::string output;
};

inline CommandRun run_command(const ScratchDir& scratch, const std::string& command) {
    const std::string log = (scratch / "command.log").string();
    const int status = std::system((command + " >'" + log + "' 2>&1").c_str());
    const std::vector<uint8_t> text = read_file(log);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(text.begin(), text.end())};
}

// A WAV file's format and samples (16-bit, or float scaled to 16-bit steps),
// its chunks walked so that a 'fact' or 'LIST' chunk before the data is
// passed over.
struct Wav {
    uint16_t tag = 0;  // 1 PCM, 3 float, 0xFFFE extensible
    uint16_t channels = 0;
    uint16_t bits = 0;
    uint32_t mask = 0;
    bool is_float = false;
    std::vector<double> samples;
};

inline uint32_t little_endian(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

inline Wav read_wav(const std::string& path) {
    const std::vector<uint8_t> b = read_file(path);
    Wav w;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t id = little_endian(b, at, 4);
        const size_t size = little_endian(b, at + 4, 4);
        const size_t body = at + 8;
        const size_t end = size > b.size() - body ? b.size() : body + size;
        if (id == 0x20746D66 && end - body >= 16) {  // "fmt "
            w.tag = static_cast<uint16_t>(little_endian(b, body, 2));
            w.channels = static_cast<uint16_t>(little_endian(b, body + 2, 2));
            w.bits = static_cast<uint16_t>(little_endian(b, body + 14, 2));
            w.is_float = w.tag == 3;
            if (w.tag == 0xFFFE && end - body >= 40) {
                w.mask = little_endian(b, body + 20, 4);
                w.is_float =
                    little_endian(b, body + 24, 2) == 3;  // the subformat GUID's first field
            }
        } else if (id == 0x61746164) {  // "data"
            const size_t width = w.bits / 8;
            if (width != 2 && width != 4) break;
            for (size_t i = body; i + width <= end; i += width) {
                if (w.is_float) {
                    const uint32_t bits = little_endian(b, i, 4);
                    float f = 0;
                    std::memcpy(&f, &bits, sizeof(f));
                    w.samples.push_back(static_cast<double>(f) * 32768.0);
                } else {
                    w.samples.push_back(static_cast<int16_t>(little_endian(b, i, 2)));
                }
            }
            break;
        }
        at = body + size + (size & 1);
    }
    return w;
}

// The frames from `from` on decoded by a decoder made afresh from that one.
inline std::vector<int16_t> decode_adts(const std::vector<std::vector<uint8_t>>& frames,
                                        size_t from) {
    std::vector<int16_t> pcm;
    vellaac_decoder* d = nullptr;
    if (from >= frames.size() ||
        vellaac_decoder_create_adts(frames[from].data(), frames[from].size(), &d) != VELLAAC_OK) {
        return pcm;
    }
    std::vector<int16_t> buffer(VELLAAC_MAX_FRAME_SAMPLES);
    for (size_t i = from; i < frames.size(); ++i) {
        const int n =
            vellaac_decode(d, frames[i].data(), frames[i].size(), buffer.data(), buffer.size());
        // The element leaves out a unit the library concealed, as one
        // that does not decode.
        if (n > 0 && vellaac_decoder_last_result(d) != VELLAAC_CONCEALED) {
            pcm.insert(pcm.end(), buffer.begin(),
                       buffer.begin() + static_cast<long>(n) * vellaac_decoder_channels(d));
        }
    }
    vellaac_decoder_destroy(d);
    return pcm;
}

}  // namespace vellaac::test
