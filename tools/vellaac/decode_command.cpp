#include "tools/vellaac/decode_command.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "containers/media_source.h"
#include "containers/mp4_reader.h"
#include "tools/host/dmo_host.h"
#include "tools/vellaac/console.h"
#include "tools/writers/pcm_writer.h"
#include "tools/writers/temporary_files.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vellaac {

namespace {

using Clock = std::chrono::steady_clock;

// What tells whether an output would write over an input: off Windows a
// regular file's device and inode (so that hard and symbolic links count),
// on Windows its resolved path with case folded.  "-" is the standard
// stream fd (0 for an input, 1 for an output).  Empty when the file does not
// exist, or is not a regular file off Windows.
std::string file_identity(const std::string& path, int standard_fd) {
#if defined(_WIN32)
    (void)standard_fd;
    if (path == "-") return "";
    std::error_code ec;
    std::string resolved = std::filesystem::weakly_canonical(path, ec).make_preferred().string();
    if (ec) return "";
    for (char& c : resolved) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return resolved;
#else
    struct stat st {};
    if ((path == "-" ? fstat(standard_fd, &st) : stat(path.c_str(), &st)) != 0) return "";
    if (!S_ISREG(st.st_mode)) return "";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
#endif
}

// For each input, why its output must not be written (empty when it may):
// the output is that input itself or another one, which opening it would
// truncate, perhaps before that input is read.  Every output is checked
// against every input before anything is written.
std::vector<std::string> find_overwrites(const std::vector<std::string>& inputs,
                                         const std::vector<std::string>& outputs) {
    std::map<std::string, size_t> input_at;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string id = file_identity(inputs[i], 0);
        if (!id.empty()) input_at.emplace(id, i);
    }
    std::vector<std::string> refusals(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string id = file_identity(outputs[i], 1);
        const auto found = id.empty() ? input_at.end() : input_at.find(id);
        if (found == input_at.end()) continue;
        const std::string name = outputs[i] == "-" ? "standard output" : outputs[i];
        refusals[i] =
            name + ": is the input file " +
            (found->second == i ? std::string("itself") : display_name(inputs[found->second])) +
            "; choose another output";
    }
    return refusals;
}

struct FileOutcome {
    bool ok = false;
    bool skipped = false;  // an output kept under --no-clobber
    uint64_t samples = 0;  // per channel, written
    int rate = 0;
};

SampleFormat sample_format_named(const std::string& name) {
    for (size_t i = 0; i < std::size(kSampleFormatNames); ++i) {
        if (name == kSampleFormatNames[i]) return static_cast<SampleFormat>(i);
    }
    return SampleFormat::kS16;
}

// A standard stream, a pipe or a device: written as it comes, never renamed
// over.
bool is_stream(const std::string& output) {
    if (output == "-") return true;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(output, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
           !std::filesystem::is_directory(status);
}

// The details -v gives of a file decoded.
std::string file_details(const std::string& in_name, const std::string& out_name,
                         const StreamInfo& info, int channels, uint64_t samples, PcmFormat format,
                         SampleFormat sample_format) {
    std::string text = in_name + " -> " + out_name + ": " + info.container_name;
    if (info.track > 0) text += ", track " + std::to_string(info.track);
    text += ", " + (info.sbr ? std::string("HE-AAC (its AAC core)")
                             : audio_object_type_name(info.object_type));
    text += ", " + std::to_string(info.sample_rate) + " Hz, " + std::to_string(channels) +
            (channels == 1 ? " channel, " : " channels, ");
    char duration[64];
    std::snprintf(duration, sizeof duration, "%.3f s (%llu samples), ",
                  info.sample_rate > 0 ? static_cast<double>(samples) / info.sample_rate : 0.0,
                  static_cast<unsigned long long>(samples));
    text += duration;
    text += format == PcmFormat::kWav ? "WAV " : "raw ";
    return text + kSampleFormatNames[static_cast<size_t>(sample_format)];
}

// Decodes one input to one output through one media object; a downmix
// ("stereo" or "mono") mixes it into that layout.
FileOutcome decode_file(DecoderFactory* factory, const std::string& input,
                        const std::string& output, PcmFormat format,
                        const DecodeOptions& decode_options, TemporaryFiles* temporaries,
                        Console* console) {
    FileOutcome outcome;
    const std::string in_name = display_name(input);
    const std::string out_name = output == "-" ? "standard output" : output;
    const SampleFormat sample_format = sample_format_named(decode_options.sample_format);
    // Other than 16 bits, the samples are made from the decoder's floats.
    const bool float_samples = sample_format != SampleFormat::kS16;
    PcmWriter writer;
    auto fail = [&](const std::string& name, const std::string& message) {
        console->line(name + ": " + message);
        // A short file would pass for the whole decode.
        writer.discard();
        return outcome;
    };
    auto skip = [&] {
        console->line(out_name + ": already exists; skipped (--no-clobber)");
        writer.discard();
        outcome.skipped = true;
        return outcome;
    };
    // Told before anything is read: an output that exists is not decoded
    // to (the writer refuses it again should it appear meanwhile).
    std::error_code ec;
    const std::filesystem::file_status existing = std::filesystem::symlink_status(output, ec);
    if (decode_options.no_clobber && !is_stream(output) && std::filesystem::exists(existing) &&
        !std::filesystem::is_directory(existing)) {
        return skip();
    }

    std::string error;
    // Decoding needs no frame count up front: an ADTS file is read once.
    MediaSourceOptions options;
    options.count_adts_frames = false;
    options.track = decode_options.track;
    std::unique_ptr<MediaSource> source = open_media_source(input, options, &error);
    if (!source) return fail(in_name, error);
    const StreamInfo& info = source->info();
    if (!info.warning.empty()) console->line(in_name + ": warning: " + info.warning);
    if (info.sbr) {
        console->line(in_name + ": HE-AAC: decoding the AAC core only, at " +
                      std::to_string(info.sample_rate) + " Hz with half the bandwidth");
    }

    IMediaObject* object = factory->create(&error);
    if (!object) return fail(in_name, error);
    DmoStreamDecoder decoder;
    // Without a channel count from the source the type says stereo, and
    // the object gives every frame in that shape.  The output keeps the
    // layout the file begins with (or the downmix): a stream whose channels
    // change is mixed into it.
    // The configuration goes with the type where a program configuration in
    // it places the channels, which the frames need not repeat.
    const std::vector<uint8_t> no_config;
    const std::vector<uint8_t>& config =
        info.channel_configuration == 0 ? info.audio_specific_config : no_config;
    const int downmix = decode_options.downmix == "stereo" ? 2
                        : decode_options.downmix == "mono" ? 1
                                                           : 0;
    if (!decoder.open(object, info.sample_rate, info.channels, config, downmix, &error,
                      float_samples)) {
        return fail(in_name, error);
    }

    bool writer_open = false;
    int channels = 0;
    outcome.rate = info.sample_rate;
    // A stand-in keeps a damaged frame's place among good ones; a run of
    // undecodable units longer than a second is no such place, and writing
    // one for each would let a small file of them claim any length.
    const uint64_t stand_in_limit =
        (static_cast<uint64_t>(info.sample_rate) + kSamplesPerAccessUnit - 1) /
        kSamplesPerAccessUnit;
    AccessUnit unit;
    MediaSource::Result r;
    uint64_t read = 0;        // units the source delivered
    uint64_t units = 0;       // of those, given to the decoder
    uint64_t not_frames = 0;  // of those, passed over: they cannot be a frame
    uint64_t run = 0;         // undecodable units in a row
    uint64_t left_out = 0;    // undecodable units beyond the run's limit
    uint64_t unit_bytes = 0;  // of the units read
    // The channels of the first frame decoded, and where the first frame of
    // other channels came (a broadcast changes from stereo to 5.1): one
    // output holds one layout, into which the object mixes every frame.
    int first_channels = 0;
    std::string channels_changed;
    while ((r = source->next(&unit)) == MediaSource::Result::kUnit) {
        ++read;
        unit_bytes += unit.size;
        console->advance();
        if (!may_be_frame(unit)) {
            ++not_frames;
            continue;
        }
        const int16_t* pcm = nullptr;
        const float* floats = nullptr;
        if (!(float_samples ? decoder.decode(unit.data, unit.size, &floats, &error, unit.damaged)
                            : decoder.decode(unit.data, unit.size, &pcm, &error, unit.damaged))) {
            return fail(in_name, error);
        }
        ++units;
        run = decoder.last_decoded() ? 0 : run + 1;
        if (decoder.last_decoded() && channels_changed.empty()) {
            const int decoded = decoder.frame_channels();
            if (first_channels == 0) {
                first_channels = decoded;
            } else if (decoded != first_channels && decoded != 0) {
                char seconds[32];
                std::snprintf(
                    seconds, sizeof seconds, "%.3f",
                    static_cast<double>(unit.index) * kSamplesPerAccessUnit / info.sample_rate);
                channels_changed = "the channels change from " + std::to_string(first_channels) +
                                   " to " + std::to_string(decoded) + " after " +
                                   std::to_string(unit.index) + " access units (" + seconds +
                                   " s): the frames after are mixed into the output's one layout";
            }
        }
        if (run > stand_in_limit) {
            ++left_out;
            continue;
        }
        if (!writer_open) {
            channels = decoder.channels();
            if (!writer.open(output, format, info.sample_rate, channels, temporaries,
                             decoder.channel_mask(), sample_format, decode_options.no_clobber)) {
                if (writer.refused_existing()) return skip();
                return fail(out_name, writer.error());
            }
            writer_open = true;
        }
        const size_t at = static_cast<size_t>(unit.trim_start) * channels;
        const size_t keep = static_cast<size_t>(unit.keep);
        if (keep > 0 &&
            !(float_samples ? writer.write(floats + at, keep) : writer.write(pcm + at, keep))) {
            return fail(out_name, writer.error());
        }
    }
    if (r == MediaSource::Result::kError) return fail(in_name, source->error());
    // Silence for a stream that holds no audio would pass for a decode.
    if (units == 0) {
        if (source->cut_short() || source->missing_units() > 0) {
            return fail(in_name, "the file is cut short before its first complete access unit");
        }
        if (not_frames > 0) {
            return fail(in_name, "no audio to decode: none of the " + std::to_string(read) +
                                     " access units can be a frame (too short, or no channel "
                                     "element)");
        }
        if (source->skipped_bytes() > 0) {
            return fail(in_name, "no audio to decode: no access unit could be read; " +
                                     std::to_string(source->skipped_bytes()) +
                                     " bytes were passed over as damaged");
        }
        if (source->empty_units() > 0) {
            return fail(in_name, "no audio to decode: all " +
                                     std::to_string(source->empty_units()) +
                                     " access units are empty");
        }
        return fail(in_name, "no audio to decode: the file holds no access units");
    }
    const uint64_t undecoded = decoder.undecoded_frames();
    // Units the object concealed are told as such; any others (those it
    // refused, or gave in another shape) could not be decoded.
    const uint64_t concealed = std::min(decoder.concealed_frames(), undecoded);
    const std::string undecoded_warning =
        concealed == undecoded
            ? in_name + ": warning: " + std::to_string(concealed) + " frames concealed"
            : in_name + ": warning: " + std::to_string(undecoded) + " of " + std::to_string(units) +
                  " frames could not be decoded" +
                  (concealed > 0 ? " (" + std::to_string(concealed) + " of them concealed)" : "");
    // Output made only of stand-ins would pass for a decode.
    if (undecoded >= units) {
        return fail(in_name, units == 1 ? std::string("its one frame could not be decoded")
                                        : "none of the " + std::to_string(units) +
                                              " frames could be decoded");
    }
    if (!writer.close()) {
        if (writer.refused_existing()) return skip();
        return fail(out_name, writer.error());
    }

    if (undecoded > 0) console->line(undecoded_warning);
    if (left_out > 0) {
        console->line(in_name + ": warning: " + std::to_string(left_out) +
                      " of them are left out of the output, in runs of more than a second "
                      "of frames that could not be decoded");
    }
    if (not_frames > 0) {
        console->line(in_name + ": warning: skipped " + std::to_string(not_frames) +
                      " access units that cannot be a frame (too short, or no channel element)");
    }
    const uint64_t skipped = source->skipped_bytes();
    if (source->missing_units() > 0) {
        console->line(in_name + ": warning: the file is cut short: the last " +
                      std::to_string(source->missing_units()) + " of " +
                      std::to_string(info.access_units) + " access units are missing");
    } else if (source->cut_short()) {
        console->line(in_name + ": warning: the file is cut short after " + std::to_string(read) +
                      " access units");
    } else if (skipped > 0 && info.container == ContainerKind::kAdif) {
        // Nothing marks a block's end but its syntax: all after it is lost.
        std::string about;
        if (read > 0 && unit_bytes > 0) {
            about = " (about " + std::to_string((skipped * read + unit_bytes / 2) / unit_bytes) +
                    " blocks)";
        }
        console->line(in_name + ": warning: a raw data block after the first " +
                      std::to_string(read) + " cannot be parsed: the last " +
                      std::to_string(skipped) + " bytes of the file" + about + " are lost");
    }
    if (skipped > 0 && info.container != ContainerKind::kAdif) {
        console->line(in_name + ": warning: skipped " + std::to_string(skipped) +
                      (info.container == ContainerKind::kLoas       ? " bytes outside LOAS elements"
                       : info.container == ContainerKind::kMatroska ? " bytes of damaged elements"
                       : info.container == ContainerKind::kFlv      ? " bytes outside FLV tags"
                       : info.container == ContainerKind::kMpegTs
                           ? " bytes of the audio stream outside its frames"
                           : " bytes outside ADTS frames"));
    }
    if (source->empty_units() > 0) {
        console->line(in_name + ": warning: skipped " + std::to_string(source->empty_units()) +
                      " empty access units");
    }
    // A LOAS stream says where its configuration changes, by the byte.
    if (!channels_changed.empty() && info.container != ContainerKind::kLoas) {
        console->line(in_name + ": warning: " + channels_changed);
    }
    for (const std::string& warning : source->warnings()) {
        console->line(in_name + ": warning: " + warning);
    }
    outcome.ok = true;
    outcome.samples = writer.frames_written();
    if (decode_options.verbose) {
        console->line(file_details(in_name, out_name, info, channels, outcome.samples, format,
                                   sample_format));
    }
    return outcome;
}

std::string format_duration(double seconds) {
    const int64_t tenths = static_cast<int64_t>(seconds * 10 + 0.5);
    const int64_t h = tenths / 36000, m = tenths / 600 % 60, s = tenths / 10 % 60, t = tenths % 10;
    char text[48];
    if (h > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", static_cast<long long>(h),
                      static_cast<long long>(m), static_cast<long long>(s),
                      static_cast<long long>(t));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(m),
                      static_cast<long long>(s), static_cast<long long>(t));
    }
    return text;
}

// Counts the access units of each input up front, so that the bar knows the
// whole: an MP4 file tells from its index, an ADTS file is read through once
// more for its headers.
void count_work(const std::vector<std::string>& inputs, int track, Console* console) {
    for (const std::string& input : inputs) {
        // A pipe (standard input, a FIFO, bash's <(...)) can be read only
        // once, by the decode; what is missing or a directory fails there.
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(input, ec);
        if (input == "-" || !std::filesystem::is_regular_file(status)) {
            if (input == "-" ||
                (std::filesystem::exists(status) && !std::filesystem::is_directory(status))) {
                console->add_total(-1);
            }
            continue;
        }
        std::string error;
        MediaSourceOptions options;
        options.track = track;
        auto source = open_media_source(input, options, &error);
        console->add_total(source ? source->info().access_units : 0);
    }
}

}  // namespace

std::string display_name(const std::string& path) {
    return path == "-" ? "standard input" : path;
}

bool same_output(const std::string& a, const std::string& b) {
#if defined(_WIN32)
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](unsigned char x, unsigned char y) { return fold(x) == fold(y); });
#else
    return a == b;
#endif
}

std::string output_path_for(const std::string& input, const std::string& output_dir,
                            const std::string& extension) {
    std::filesystem::path name = std::filesystem::path(input).filename();
    name.replace_extension(extension);
    return (std::filesystem::path(output_dir) / name).string();
}

bool output_format_for(const std::string& output, const std::string& format, PcmFormat* result,
                       std::string* problem) {
    if (!format.empty()) {
        *result = format == "raw" ? PcmFormat::kRaw : PcmFormat::kWav;
        return true;
    }
    // What a stream's reader takes needs its header, as sox -t wav - does.
    if (is_stream(output)) {
        *result = PcmFormat::kWav;
        return true;
    }
    if (pcm_format_for_extension(output, result)) return true;
    // Raw PCM in a file named for another format would pass for that.
    const std::string name = std::filesystem::path(output).filename().string();
    const size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : extension) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    *problem = output + ": " +
               (extension.empty() ? std::string("cannot tell the format without an extension")
                                  : "cannot write " + extension) +
               ": use .wav, .raw or --format";
    return false;
}

bool plan_outputs(const DecodeOptions& options, std::vector<std::string>* outputs,
                  std::string* problem) {
    outputs->clear();
    if (!options.output.empty()) {
        if (options.inputs.size() > 1) {
            *problem = "several inputs need -d OUTDIR, not -o";
            return false;
        }
        PcmFormat format;
        if (!output_format_for(options.output, options.format, &format, problem)) return false;
        outputs->assign(options.inputs.size(), options.output);
        return true;
    }
    for (const std::string& input : options.inputs) {
        if (input == "-") {
            *problem = options.output_dir.empty()
                           ? "standard input needs -o OUTPUT (- for standard output)"
                           : "standard input needs -o OUTPUT";
            return false;
        }
        // Without -d, beside the input, as faad writes it.
        const std::string folder = options.output_dir.empty()
                                       ? std::filesystem::path(input).parent_path().string()
                                       : options.output_dir;
        const std::string out =
            output_path_for(input, folder, options.format == "raw" ? ".raw" : ".wav");
        for (const std::string& other : *outputs) {
            if (same_output(other, out)) {
                *problem = "two inputs would both write " + out;
                return false;
            }
        }
        outputs->push_back(out);
    }
    return true;
}

int run_decode(const DecodeOptions& options, const std::vector<std::string>& outputs) {
    const auto started = Clock::now();
    // Before any thread starts, so that every thread leaves the signals to it.
    TemporaryFiles temporaries;
    const InterruptCleanup cleanup(&temporaries);
    Console console(!options.quiet);

    if (!options.output_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.output_dir, ec);
        if (ec || !std::filesystem::is_directory(options.output_dir)) {
            console.line(options.output_dir + ": cannot create the output folder: " +
                         (ec ? ec.message() : std::string("not a directory")));
            return 1;
        }
    }
    // plan_outputs has refused any output whose format this cannot tell.
    auto format_of = [&](const std::string& output) {
        PcmFormat format = PcmFormat::kRaw;
        std::string problem;
        output_format_for(output, options.format, &format, &problem);
        return format;
    };

    std::string error;
    const std::string module = module_path(options.module);
    std::unique_ptr<DecoderFactory> factory = options.registered
                                                  ? DecoderFactory::registered(&error)
                                                  : DecoderFactory::load_module(module, &error);
    if (!factory) {
        console.line((options.registered ? std::string("registered decoder") : module) + ": " +
                     error);
        return 1;
    }

    const std::vector<std::string> refusals = find_overwrites(options.inputs, outputs);
    if (console.shows_progress()) count_work(options.inputs, options.track, &console);
    console.set_files(options.inputs.size());
    console.start();

    const size_t count = options.inputs.size();
    std::vector<FileOutcome> outcomes(count);
    unsigned jobs = options.jobs > 0 ? static_cast<unsigned>(options.jobs)
                                     : std::max(1u, std::thread::hardware_concurrency());
    jobs = static_cast<unsigned>(std::min<size_t>(jobs, count));
    std::atomic<size_t> next{0};
    auto worker = [&] {
        const DecoderFactory::ThreadScope com(*factory);
        for (size_t i; (i = next.fetch_add(1)) < count;) {
            if (refusals[i].empty()) {
                outcomes[i] = decode_file(factory.get(), options.inputs[i], outputs[i],
                                          format_of(outputs[i]), options, &temporaries, &console);
            } else {
                console.line(refusals[i]);
            }
            console.file_done();
        }
    };
    if (jobs <= 1) {
        worker();
    } else {
        std::vector<std::thread> threads;
        for (unsigned j = 0; j < jobs; ++j) threads.emplace_back(worker);
        for (std::thread& t : threads) t.join();
    }
    console.stop();

    size_t failed = 0;
    size_t skipped = 0;
    double audio_seconds = 0;
    for (const FileOutcome& o : outcomes) {
        if (o.skipped) {
            ++skipped;
        } else if (!o.ok) {
            ++failed;
        }
        if (o.rate > 0) audio_seconds += static_cast<double>(o.samples) / o.rate;
    }
    // A run where nothing could be decoded has said all in its error lines.
    if (!options.quiet && failed < count) {
        const double wall = std::chrono::duration<double>(Clock::now() - started).count();
        char speed[32] = "";
        if (wall > 0) std::snprintf(speed, sizeof speed, ", %.0fx real time", audio_seconds / wall);
        std::string summary = std::to_string(count) + (count == 1 ? " file" : " files");
        if (failed > 0) summary += " (" + std::to_string(failed) + " failed)";
        if (skipped > 0) summary += " (" + std::to_string(skipped) + " skipped)";
        char times[96];
        std::snprintf(times, sizeof times, ", %s of audio in %.2f s",
                      format_duration(audio_seconds).c_str(), wall);
        console.line(summary + times + speed);
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace vellaac
