// dshow_host: the decoder in DirectShow graphs, the way Windows applications
// use an audio decoder DMO: a push source (tests/windows/dshow_filters.h),
// the system's DMO Wrapper Filter holding the registered decoder, and a
// renderer, driven by the filter graph manager.
//
//   dshow_host [--only CASE] OUTDIR DATADIR [STREAM...]
//
// decodes every STREAM plainly, as whole ADTS frames and as bare access
// units, then runs the scenarios of kScenarios on the streams of DATADIR
// (tests/data); --only runs one case (SCENARIO.STREAM) or one scenario.
//
// Output comes in segments: a run from the start, or the part of a run after
// a seek.  For segment K of case CASE it writes OUTDIR/CASE.K.s16, the PCM
// the renderer received, and OUTDIR/CASE.K.aac, the units the source
// delivered in that segment as an ADTS stream; .ci/windows-checks.sh decodes
// each .aac with the Linux build and compares the two byte for byte, which
// for a segment after a seek or a restart shows that it decodes as a new
// decoder would.  What needs no reference is checked here: the connections
// and their media types, the time stamp of every output sample, the stream
// events, the size of every sample against its type.  Each failure is one
// line on stderr.
//
// Exit status: 0 when every check passes, 1 otherwise, 2 on a usage error.
#include <dmo.h>
#include <dmodshow.h>
#include <dmoreg.h>
#include <mmreg.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "containers/adts_framer.h"
#include "decoder/sampling_frequencies.h"
#include "media_object/media_object.h"
#include "platform/guid_string.h"
#include "tests/adts_repack.h"
#include "tests/com_ref.h"
#include "tests/container_builders.h"
#include "tests/stream_fixture.h"
#include "tests/windows/dshow_filters.h"

namespace {

using namespace vellaac::test;

constexpr WORD kWaveFormatRawAac = 0xFF;

// Longest wait for a state change, a checkpoint or the end of a stream.
constexpr DWORD kTimeoutMs = 60000;

constexpr char kUsage[] = "usage: dshow_host [--only CASE] OUTDIR DATADIR [STREAM...]\n";

// What each media sample of the source holds: an ADTS frame, a bare unit,
// or a LOAS element around one (its StreamMuxConfig in every eighth).
enum class Payload { kAdtsFrames, kBareUnits, kLoasElements };

// The format block of the source's type: a WAVEFORMATEX, alone or followed
// by the stream's AudioSpecificConfig (which declares bare units), or an
// HEAACWAVEINFO of a payload type with that configuration after it.
enum class FormatBlock { kWaveFormat, kWaveFormatWithConfig, kHeAacInfo };

enum class Script {
    kPlain,           // one run
    kPauseResume,     // paused after `at` units, `pause_units` delivered while paused, resumed
    kSeek,            // after `at` units a seek to unit `to`
    kStopRun,         // a whole run, Stop, then Run again from the start
    kReconnect,       // the input pin reconnected with `second`, then the output too
    kPeerTypesFirst,  // the source tries the wrapper's input types before its own
};

struct Scenario {
    const char* name;
    Script script;
    const char* stream = nullptr;  // in DATADIR, without ".aac"
    Payload payload = Payload::kAdtsFrames;
    const GUID* subtype = &kMediaSubtypeRawAac1;
    FormatBlock format = FormatBlock::kWaveFormat;
    uint16_t he_aac_payload = 0;   // wPayloadType of an HEAACWAVEINFO
    int blocks_per_frame = 1;      // ADTS frames repacked to this many raw data blocks
    bool crc = false;              // ... with CRC
    size_t at = 0;                 // units delivered before the seek or the pause
    size_t to = 0;                 // the unit a seek goes to
    size_t pause_units = 0;        // units delivered while paused
    const char* second = nullptr;  // the stream of the new input connection
};

const Scenario kScenarios[] = {
    {.name = "pause",
     .script = Script::kPauseResume,
     .stream = "sweep_noise44s",
     .at = 8,
     .pause_units = 3},
    {.name = "seek-back", .script = Script::kSeek, .stream = "sweep_noise44s", .at = 12, .to = 5},
    {.name = "seek-forward", .script = Script::kSeek, .stream = "sample", .at = 6, .to = 15},
    {.name = "seek-units",
     .script = Script::kSeek,
     .stream = "tones8s",
     .payload = Payload::kBareUnits,
     .format = FormatBlock::kWaveFormatWithConfig,
     .at = 6,
     .to = 2},
    {.name = "stop-run", .script = Script::kStopRun, .stream = "sweep_noise44s"},
    {.name = "stop-run-units",
     .script = Script::kStopRun,
     .stream = "buzz16m",
     .payload = Payload::kBareUnits},
    {.name = "blocks2",
     .script = Script::kPlain,
     .stream = "sweep_noise44s",
     .blocks_per_frame = 2},
    {.name = "blocks4-crc",
     .script = Script::kPlain,
     .stream = "sample",
     .blocks_per_frame = 4,
     .crc = true},
    {.name = "blocks3-seek",
     .script = Script::kSeek,
     .stream = "bells32s_msone",
     .blocks_per_frame = 3,
     .at = 4,
     .to = 1},
    // The subtypes demultiplexers offer besides the raw one.
    {.name = "adts-subtype",
     .script = Script::kPlain,
     .stream = "sweep_noise44s",
     .subtype = &kMediaSubtypeMpegAdtsAac},
    {.name = "heaac-units",
     .script = Script::kPlain,
     .stream = "sample",
     .payload = Payload::kBareUnits,
     .subtype = &kMediaSubtypeMpegHeAac,
     .format = FormatBlock::kHeAacInfo,
     .he_aac_payload = 0},
    {.name = "heaac-adts",
     .script = Script::kPlain,
     .stream = "buzz16m",
     .subtype = &kMediaSubtypeMpegHeAac,
     .format = FormatBlock::kHeAacInfo,
     .he_aac_payload = 1},
    {.name = "heaac-loas-seek",
     .script = Script::kSeek,
     .stream = "sample",
     .payload = Payload::kLoasElements,
     .subtype = &kMediaSubtypeMpegHeAac,
     .format = FormatBlock::kHeAacInfo,
     .he_aac_payload = 3,
     .at = 12,
     .to = 3},
    {.name = "reconnect",
     .script = Script::kReconnect,
     .stream = "buzz16m",
     .second = "sweep_noise44s"},
    // Last: a fault in the client's handling of the offered type takes the
    // process down with it.
    {.name = "peer-types-first", .script = Script::kPeerTypesFirst, .stream = "chord48m_fast"},
};

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The failures of one case, each reported as it happens.
class Case {
  public:
    explicit Case(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    bool ok() const { return failures_ == 0; }
    void fail(const std::string& what) {
        std::fprintf(stderr, "dshow_host: %s: %s\n", name_.c_str(), what.c_str());
        ++failures_;
    }
    // True when hr succeeded; a failure otherwise.
    bool check(HRESULT hr, const std::string& what) {
        if (SUCCEEDED(hr)) return true;
        fail(what + " failed: " + hresult_text(hr));
        return false;
    }

  private:
    std::string name_;
    int failures_ = 0;
};

// The units of an ADTS stream as the source delivers them.  Bare units are
// taken one block at a time from the stream repacked to one block a frame,
// which is also their reference; whole frames keep their own bytes, or are
// repacked to blocks_per_frame blocks first.
bool load_stream(const std::string& path, const Scenario& s, SourceStream* stream, Case* c) {
    std::vector<uint8_t> bytes = vellaac::test::read_file(path);
    if (bytes.empty()) {
        c->fail(path + ": cannot read, or empty");
        return false;
    }
    const bool bare = s.payload != Payload::kAdtsFrames;
    if (bare || s.blocks_per_frame > 1) {
        const int blocks = bare ? 1 : s.blocks_per_frame;
        bytes = vellaac::test::repack_adts(bytes, blocks, s.crc).bytes;
        if (bytes.empty()) {
            c->fail(path + ": cannot be repacked to " + std::to_string(blocks) +
                    " block(s) a frame");
            return false;
        }
    }
    vellaac::MemorySource source(bytes.data(), bytes.size());
    vellaac::AdtsFramer framer(&source);
    vellaac::AdtsFrame frame;
    stream->name = base_name(path);
    stream->units.clear();
    while (framer.next(&frame) == vellaac::AdtsFramer::Result::kFrame) {
        if (stream->units.empty()) {
            const int index = frame.header.sampling_frequency_index;
            if (index >= vellaac::kDecodableSamplingFrequencies) {
                c->fail(path + ": unsupported sampling frequency index");
                return false;
            }
            stream->rate = vellaac::kSamplingFrequencies[index];
            // As the program finds them: the header's configuration, else
            // the first block's channels.
            int channels = frame.header.channel_configuration;
            if (channels == 0) channels = framer.block_channels(frame);
            stream->channels = static_cast<uint16_t>(channels == 1 ? 1 : 2);
        }
        if (frame.block != 0) continue;
        SourceUnit unit;
        unit.adts.assign(frame.data, frame.data + frame.size);
        if (s.payload == Payload::kAdtsFrames) {
            unit.payload = unit.adts;
            unit.blocks = frame.blocks;
        } else {
            unit.payload.assign(frame.access_unit, frame.access_unit + frame.access_unit_size);
        }
        if (s.payload == Payload::kLoasElements) {
            vellaac::test::LatmMuxFields mux;
            mux.asc = {{2, 5},
                       {static_cast<uint32_t>(frame.header.sampling_frequency_index), 4},
                       {static_cast<uint32_t>(frame.header.channel_configuration), 4},
                       {0, 3}};
            const bool config = stream->units.size() % 8 == 0;
            unit.payload = vellaac::test::loas_element(
                vellaac::test::latm_element(config ? &mux : nullptr, {unit.payload}));
        }
        stream->units.push_back(std::move(unit));
    }
    if (stream->units.empty()) {
        c->fail(path + ": no ADTS frame found");
        return false;
    }
    return true;
}

// The type the source offers: subtype and format block as the scenario says.
void make_source_type(const SourceStream& stream, const Scenario& s, AmMediaType* type) {
    WAVEFORMATEX w{};
    w.wFormatTag = kWaveFormatRawAac;
    w.nChannels = stream.channels;
    w.nSamplesPerSec = stream.rate;
    w.nBlockAlign = static_cast<WORD>(2 * stream.channels);
    w.nAvgBytesPerSec = stream.rate * w.nBlockAlign;
    w.wBitsPerSample = 16;
    std::vector<uint8_t> block(sizeof w);
    if (s.format == FormatBlock::kHeAacInfo) {
        // wPayloadType, wAudioProfileLevelIndication (0xFE: not given),
        // wStructType 0, wReserved1, dwReserved2.
        const uint8_t info[12] = {static_cast<uint8_t>(s.he_aac_payload), 0, 0xFE};
        block.insert(block.end(), info, info + sizeof info);
    }
    if (s.format != FormatBlock::kWaveFormat) {
        // AudioSpecificConfig (ISO/IEC 14496-3 1.6.2.1): AAC LC, the rate's
        // index, the channel configuration.
        const uint32_t index =
            static_cast<uint32_t>(vellaac::sampling_frequency_index_for_rate(stream.rate));
        const uint32_t config = (2u << 11) | (index << 7) | (uint32_t{stream.channels} << 3);
        block.push_back(static_cast<uint8_t>(config >> 8));
        block.push_back(static_cast<uint8_t>(config));
        w.cbSize = static_cast<WORD>(block.size() - sizeof w);
    }
    std::memcpy(block.data(), &w, sizeof w);
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = *s.subtype;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = static_cast<ULONG>(block.size());
    mt.pbFormat = block.data();
    type->assign(mt);
}

std::vector<SourceStep> whole_stream(const SourceStream& stream) {
    return {{SourceStep::Kind::kDeliver, 0, stream.units.size()}};
}

std::vector<std::string> without_connects(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    for (const std::string& e : events) {
        if (e != "connect") out.push_back(e);
    }
    return out;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return "[" + out + "]";
}

// source → DMO Wrapper Filter (the decoder) → renderer, in one graph.
class Graph {
  public:
    bool build(Case* c) {
        c_ = c;
        if (!c->check(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IGraphBuilder, graph_.out_void()),
                      "CoCreateInstance(CLSID_FilterGraph)") ||
            !c->check(graph_->QueryInterface(IID_IMediaControl, control_.out_void()),
                      "IMediaControl") ||
            !c->check(graph_->QueryInterface(IID_IMediaEvent, events_.out_void()), "IMediaEvent") ||
            !c->check(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IBaseFilter, wrapper_.out_void()),
                      "CoCreateInstance(CLSID_DMOWrapperFilter)")) {
            return false;
        }
        Ref<IDMOWrapperFilter> init;
        if (!c->check(wrapper_->QueryInterface(IID_IDMOWrapperFilter, init.out_void()),
                      "IDMOWrapperFilter") ||
            !c->check(init->Init(CLSID_VellAacDecEmb, DMOCATEGORY_AUDIO_DECODER),
                      "IDMOWrapperFilter::Init")) {
            return false;
        }
        source_ = Ref<PushSource>(new PushSource);
        renderer_ = Ref<PcmRenderer>(new PcmRenderer);
        if (!c->check(graph_->AddFilter(source_.get(), L"source"), "AddFilter(source)") ||
            !c->check(graph_->AddFilter(wrapper_.get(), L"decoder"), "AddFilter(decoder)") ||
            !c->check(graph_->AddFilter(renderer_.get(), L"renderer"), "AddFilter(renderer)")) {
            return false;
        }
        Ref<IEnumPins> pins;
        if (!c->check(wrapper_->EnumPins(pins.out()), "EnumPins of the wrapper")) return false;
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION direction;
            pin->QueryDirection(&direction);
            Ref<IPin>& slot = direction == PINDIR_INPUT ? wrapper_in_ : wrapper_out_;
            if (!slot) {
                *slot.out() = pin;
            } else {
                pin->Release();
            }
        }
        if (!wrapper_in_ || !wrapper_out_) {
            c->fail("the wrapper has no input or no output pin");
            return false;
        }
        return true;
    }

    ~Graph() {
        if (control_) control_->Stop();
    }

    PushSource* source() { return source_.get(); }
    PcmRenderer* renderer() { return renderer_.get(); }

    HRESULT connect_input(const AM_MEDIA_TYPE* type) {
        return graph_->ConnectDirect(source_->output(), wrapper_in_.get(), type);
    }
    HRESULT connect_output() {
        return graph_->ConnectDirect(wrapper_out_.get(), renderer_->input(), nullptr);
    }
    bool disconnect_input() {
        return c_->check(graph_->Disconnect(source_->output()), "Disconnect(source)") &&
               c_->check(graph_->Disconnect(wrapper_in_.get()), "Disconnect(decoder input)");
    }
    bool disconnect_output() {
        return c_->check(graph_->Disconnect(wrapper_out_.get()), "Disconnect(decoder output)") &&
               c_->check(graph_->Disconnect(renderer_->input()), "Disconnect(renderer)");
    }
    // The type the wrapper's input pin was connected with.
    bool input_type(AmMediaType* type) {
        return c_->check(wrapper_in_->ConnectionMediaType(type->get()),
                         "ConnectionMediaType(decoder input)");
    }

    bool run() { return settle(control_->Run(), "Run"); }
    bool pause() { return settle(control_->Pause(), "Pause"); }
    bool stop() { return settle(control_->Stop(), "Stop"); }

    // Takes the graph's events until EC_COMPLETE; false on a timeout or an
    // event that ends the stream otherwise.  GetEvent may also return E_ABORT
    // before its time is up, once the queue is empty.
    bool wait_complete() {
        const ULONGLONG deadline = GetTickCount64() + kTimeoutMs;
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) {
                c_->fail("no EC_COMPLETE within " + std::to_string(kTimeoutMs / 1000) + " s");
                return false;
            }
            LONG code = 0;
            LONG_PTR first = 0;
            LONG_PTR second = 0;
            const HRESULT hr =
                events_->GetEvent(&code, &first, &second, static_cast<LONG>(deadline - now));
            if (hr == E_ABORT) continue;
            if (!c_->check(hr, "IMediaEvent::GetEvent")) return false;
            events_->FreeEventParams(code, first, second);
            if (code == EC_COMPLETE) return true;
            if (code == EC_ERRORABORT || code == EC_USERABORT || code == EC_STREAM_ERROR_STOPPED) {
                c_->fail("the stream ended with event " + std::to_string(code) + " (" +
                         hresult_text(static_cast<HRESULT>(first)) + ")");
                return false;
            }
        }
    }

    // Run, the stream to its end, Stop.
    bool play() { return run() && wait_complete() && stop(); }

  private:
    bool settle(HRESULT hr, const char* what) {
        if (!c_->check(hr, what)) return false;
        OAFilterState state;
        return c_->check(control_->GetState(kTimeoutMs, &state),
                         std::string("GetState after ") + what);
    }

    Case* c_ = nullptr;
    Ref<IGraphBuilder> graph_;
    Ref<IMediaControl> control_;
    Ref<IMediaEvent> events_;
    Ref<IBaseFilter> wrapper_;
    Ref<IPin> wrapper_in_;
    Ref<IPin> wrapper_out_;
    Ref<PushSource> source_;
    Ref<PcmRenderer> renderer_;
};

bool same_format(const WAVEFORMATEX& w, const SourceStream& stream) {
    return w.nChannels == stream.channels && w.nSamplesPerSec == stream.rate &&
           w.wBitsPerSample == 16;
}

// Compares what the renderer got with what the source sent, segment by
// segment (empty segments aside), and writes both for the PCM comparison.
void finish(Case* c, const std::string& out_dir, PushSource* source, PcmRenderer* renderer,
            const std::vector<std::string>& expected_events) {
    for (const std::string& e : source->errors()) c->fail("source: " + e);
    const RenderedStream rendered = renderer->rendered();
    // One line for a run of the same complaint.
    for (size_t i = 0; i < rendered.errors.size();) {
        size_t j = i + 1;
        while (j < rendered.errors.size() && rendered.errors[j] == rendered.errors[i]) ++j;
        c->fail("renderer: " + rendered.errors[i] +
                (j - i > 1 ? " (" + std::to_string(j - i) + " times)" : ""));
        i = j;
    }
    std::vector<SentSegment> sent;
    for (SentSegment& s : source->sent()) {
        if (s.units > 0) sent.push_back(std::move(s));
    }
    if (sent.size() != rendered.segments.size()) {
        c->fail(std::to_string(sent.size()) + " segment(s) sent, " +
                std::to_string(rendered.segments.size()) + " rendered");
    }
    const std::vector<std::string> events = without_connects(rendered.events);
    if (events != expected_events) {
        c->fail("events " + joined(events) + ", expected " + joined(expected_events));
    }
    for (size_t k = 0; k < sent.size() && k < rendered.segments.size(); ++k) {
        const std::vector<REFERENCE_TIME>& times = rendered.segments[k].times;
        if (times != sent[k].block_times) {
            size_t i = 0;
            while (i < times.size() && i < sent[k].block_times.size() &&
                   times[i] == sent[k].block_times[i]) {
                ++i;
            }
            c->fail("segment " + std::to_string(k) + ": " + std::to_string(times.size()) +
                    " output sample(s) for " + std::to_string(sent[k].block_times.size()) +
                    " blocks, time stamps differ from sample " + std::to_string(i));
        }
        const std::string stem = out_dir + "/" + c->name() + "." + std::to_string(k);
        if (!write_file(stem + ".aac", sent[k].adts) ||
            !write_file(stem + ".s16", rendered.segments[k].pcm)) {
            c->fail("cannot write " + stem + ".*");
        }
    }
}

bool connect_both(Case* c, Graph* g, const AmMediaType& type) {
    return c->check(g->connect_input(type.get()), "ConnectDirect(source, decoder)") &&
           c->check(g->connect_output(), "ConnectDirect(decoder, renderer)");
}

// The renderer's last connection has the stream's format.
void expect_format(Case* c, PcmRenderer* renderer, const SourceStream& stream) {
    const RenderedStream rendered = renderer->rendered();
    if (rendered.formats.empty() || !same_format(rendered.formats.back(), stream)) {
        c->fail("the renderer's type is not 16-bit PCM of " + std::to_string(stream.channels) +
                " channel(s) at " + std::to_string(stream.rate) + " Hz");
    }
}

std::vector<std::string> complete_events(int runs) {
    return std::vector<std::string>(static_cast<size_t>(runs), "end-of-stream");
}

void run_scenario(const Scenario& s, const std::string& stream_path, const std::string& name,
                  const std::string& data_dir, const std::string& out_dir, int* failures) {
    Case c(name);
    // Before the graph, whose source points at them.
    SourceStream stream;
    SourceStream other;
    Graph g;
    if (!load_stream(stream_path, s, &stream, &c) || !g.build(&c)) {
        ++*failures;
        return;
    }
    AmMediaType type;
    make_source_type(stream, s, &type);
    PushSource* source = g.source();
    PcmRenderer* renderer = g.renderer();
    const size_t n = stream.units.size();
    if (s.at > n || s.to >= n || s.at + s.pause_units > n) {
        c.fail("the scenario's positions lie beyond the stream's " + std::to_string(n) + " units");
        ++*failures;
        return;
    }
    std::vector<std::string> expected = complete_events(1);

    switch (s.script) {
        case Script::kPlain:
            source->set_stream(&stream, *type, whole_stream(stream));
            if (connect_both(&c, &g, type)) g.play();
            break;

        case Script::kPauseResume: {
            const size_t resume_at = s.at + s.pause_units;
            source->set_stream(&stream, *type,
                               {{SourceStep::Kind::kDeliver, 0, s.at},
                                {SourceStep::Kind::kCheckpoint},
                                {SourceStep::Kind::kDeliver, s.at, resume_at},
                                {SourceStep::Kind::kCheckpoint},
                                {SourceStep::Kind::kDeliver, resume_at, n}});
            if (!connect_both(&c, &g, type) || !g.run()) break;
            // Paused mid-stream, some units delivered while paused, then on.
            if (!source->wait_checkpoint(kTimeoutMs)) {
                c.fail("the source did not reach its first checkpoint");
                break;
            }
            if (!g.pause()) break;
            source->resume();
            if (!source->wait_checkpoint(kTimeoutMs)) {
                c.fail("the source did not reach its second checkpoint");
                break;
            }
            if (!g.run()) break;
            source->resume();
            if (g.wait_complete()) g.stop();
            break;
        }

        case Script::kSeek: {
            size_t blocks_before = 0;
            for (size_t i = 0; i < s.to; ++i) blocks_before += stream.units[i].blocks;
            source->set_stream(&stream, *type,
                               {{SourceStep::Kind::kDeliver, 0, s.at},
                                {SourceStep::Kind::kSeek, s.to},
                                {SourceStep::Kind::kDeliver, s.to, n}});
            const REFERENCE_TIME segment_start =
                static_cast<REFERENCE_TIME>(blocks_before) * 1024 * 10000000 / stream.rate;
            expected = {"begin-flush", "end-flush", "new-segment " + std::to_string(segment_start),
                        "end-of-stream"};
            if (connect_both(&c, &g, type)) g.play();
            break;
        }

        case Script::kStopRun:
            source->set_stream(&stream, *type, whole_stream(stream));
            expected = complete_events(2);
            // Stopped at the end and run again: the second run starts from
            // the first unit and must decode as the first did.
            if (connect_both(&c, &g, type) && g.play()) g.play();
            break;

        case Script::kReconnect: {
            source->set_stream(&stream, *type, whole_stream(stream));
            if (!connect_both(&c, &g, type) || !g.play()) break;
            expect_format(&c, renderer, stream);
            if (!load_stream(data_dir + "/" + s.second + ".aac", s, &other, &c)) break;
            AmMediaType other_type;
            make_source_type(other, s, &other_type);
            if (!g.disconnect_input()) break;
            source->set_stream(&other, *other_type, whole_stream(other));
            expected = complete_events(2);
            // The output pin keeps its type: a new input type of other
            // channels or rate must not be taken under it.
            const HRESULT hr = g.connect_input(other_type.get());
            if (SUCCEEDED(hr)) {
                c.fail("an input type of " + std::to_string(other.channels) + " channel(s) at " +
                       std::to_string(other.rate) + " Hz was accepted while the output stays " +
                       std::to_string(stream.channels) + " channel(s) at " +
                       std::to_string(stream.rate) + " Hz");
                g.play();
            } else if (g.disconnect_output() &&
                       c.check(g.connect_input(other_type.get()),
                               "ConnectDirect(source, decoder) after the output's disconnection") &&
                       c.check(g.connect_output(), "ConnectDirect(decoder, renderer) again") &&
                       g.play()) {
                expect_format(&c, renderer, other);
            }
            break;
        }

        case Script::kPeerTypesFirst: {
            source->set_stream(&stream, *type, whole_stream(stream));
            source->set_policy(ConnectPolicy::kPeerTypesFirst);
            // No type given: the source's pin proposes the wrapper's types,
            // then its own.
            if (!c.check(g.connect_input(nullptr), "Connect(source, decoder) without a type") ||
                !c.check(g.connect_output(), "ConnectDirect(decoder, renderer)")) {
                break;
            }
            // The wrapper enumerates the decoder's input types: partial
            // types, the registered subtype first, without a format block
            // (the rate and channels are for the client to give), which the
            // decoder refuses when they are proposed.
            const std::vector<OfferedType> offered = source->offered();
            if (offered.empty()) {
                c.fail("the wrapper's input pin enumerated no type");
            } else if (offered[0].subtype != kMediaSubtypeRawAac1) {
                c.fail("the first type the wrapper enumerated has subtype " +
                       vellaac::guid_string(offered[0].subtype));
            }
            bool proposed = false;
            for (const OfferedType& o : offered) {
                if (o.majortype != MEDIATYPE_Audio || o.format_bytes != 0) {
                    c.fail("the wrapper enumerated major type " +
                           vellaac::guid_string(o.majortype) + " with " +
                           std::to_string(o.format_bytes) + " format bytes");
                }
                if (o.proposed && SUCCEEDED(o.result)) {
                    c.fail("a type without a format block was accepted");
                }
                proposed = proposed || o.proposed;
            }
            if (!proposed) c.fail("no enumerated type was of the source's subtype");
            AmMediaType connected;
            if (g.input_type(&connected) &&
                (connected->cbFormat != type->cbFormat ||
                 std::memcmp(connected->pbFormat, type->pbFormat, type->cbFormat) != 0)) {
                c.fail("the connection does not have the source's own type");
            }
            g.play();
            break;
        }
    }
    if (s.script != Script::kReconnect) expect_format(&c, renderer, stream);
    finish(&c, out_dir, source, renderer, expected);
    if (!c.ok()) ++*failures;
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    std::string only;
    if (i + 1 < argc && std::string_view(argv[i]) == "--only") {
        only = argv[i + 1];
        i += 2;
    }
    if (argc - i < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string out_dir = argv[i];
    const std::string data_dir = argv[i + 1];
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        std::fprintf(stderr, "dshow_host: CoInitializeEx failed: %s\n", hresult_text(hr).c_str());
        return 1;
    }
    int failures = 0;
    int cases = 0;
    // Every stream given, as a demultiplexer delivers it (bare units) and as
    // an ADTS splitter does (whole frames).
    const Scenario plain[] = {
        {.name = "plain", .script = Script::kPlain},
        {.name = "plain-units", .script = Script::kPlain, .payload = Payload::kBareUnits},
    };
    for (int k = i + 2; k < argc; ++k) {
        for (const Scenario& s : plain) {
            const std::string name = std::string(s.name) + "." + base_name(argv[k]);
            if (!only.empty() && name != only && only != s.name) continue;
            run_scenario(s, argv[k], name, data_dir, out_dir, &failures);
            ++cases;
        }
    }
    for (const Scenario& s : kScenarios) {
        const std::string name = std::string(s.name) + "." + s.stream;
        if (!only.empty() && name != only && only != s.name) continue;
        run_scenario(s, data_dir + "/" + s.stream + ".aac", name, data_dir, out_dir, &failures);
        ++cases;
    }
    CoUninitialize();
    std::printf("dshow_host: %d case(s), %d failed\n", cases, failures);
    return failures == 0 ? 0 : 1;
}
