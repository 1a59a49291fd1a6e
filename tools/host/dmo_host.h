// Drives the decoder media object the way a media pipeline does: load the
// module (or activate the registered class), create the object, negotiate the
// input and output types, and push access units through ProcessInput and
// ProcessOutput in buffers of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media_object.h"
#include "platform/types.h"
#include "tools/host/media_buffer.h"

struct IAacDecoderLayout;
struct IAacDecoderStatus;
struct IAacDecoderStatus2;
struct IAacDecoderErrorHandling;

namespace vellaac {

// A loaded decoder module (libvellaacdmo.so / vellaacdmo.dll), or the class
// as registered, from which media objects are created.
class DecoderFactory {
  public:
    ~DecoderFactory();
    DecoderFactory(const DecoderFactory&) = delete;
    DecoderFactory& operator=(const DecoderFactory&) = delete;

    // Loads the module at path and takes its class object through
    // DllGetClassObject.
    static std::unique_ptr<DecoderFactory> load_module(const std::string& path, std::string* error);
    // Activates the class through CoCreateInstance, as registered.
    static std::unique_ptr<DecoderFactory> registered(std::string* error);

    // Creates a media object; nullptr with *error set on failure.
    IMediaObject* create(std::string* error);

    // COM is entered per thread: a thread other than the one that made a
    // registered factory holds one of these while it creates and uses
    // objects.  It does nothing for a factory over a loaded module.
    class ThreadScope {
      public:
        explicit ThreadScope(const DecoderFactory& factory);
        ~ThreadScope();
        ThreadScope(const ThreadScope&) = delete;
        ThreadScope& operator=(const ThreadScope&) = delete;

      private:
        bool entered_ = false;
    };

  private:
    DecoderFactory() = default;

    void* library_ = nullptr;
    IClassFactory* class_object_ = nullptr;
    bool com_initialised_ = false;
};

// Where the module is looked for when none is named: beside the program, in
// the installed layout (../lib) and in the build tree (../server).
std::string default_module_path();
// The module named, or the default one when the name is empty.
std::string module_path(const std::string& named);

// The system's loader (dlopen or LoadLibrary).  open_library returns nullptr
// with *error set ("cannot load module: ...") when the module cannot be
// loaded.
void* open_library(const std::string& path, std::string* error);
void* find_symbol(void* library, const char* name);
void close_library(void* library);

// One media object decoding one stream.
class DmoStreamDecoder {
  public:
    DmoStreamDecoder() = default;
    ~DmoStreamDecoder();
    DmoStreamDecoder(const DmoStreamDecoder&) = delete;
    DmoStreamDecoder& operator=(const DmoStreamDecoder&) = delete;

    // Takes the object (one reference) and negotiates the types for a stream
    // of the given core sampling rate and channel count (1 to 8); a count of
    // 0 is taken from the first frame's output (channels() is 0 until then).
    // With downmix 1 or 2 the PCM is mixed into mono or stereo: a stream of
    // more channels through the object's stereo downmix type, and what the
    // object gives, where it is not that, by the downmix stage (mono the
    // mean of stereo, a mono stream both channels of stereo).  config, when
    // not empty, is the stream's AudioSpecificConfig, which the input type
    // carries after its WAVEFORMATEX: the object then takes the units as
    // bare ones and places their channels as it says.  The output is 16-bit
    // PCM, or with float_samples the object's float type (the decoder's
    // samples at full scale ±1.0; for the stereo downmix, that type of two
    // channels), which decode() then gives as floats.  Where the object
    // answers IAacDecoderErrorHandling, it is asked to conceal the units it
    // does not decode.
    bool open(IMediaObject* object, int rate, int channels, const std::vector<uint8_t>& config,
              int downmix, std::string* error, bool float_samples = false);

    // Decodes one access unit (bare, or a whole ADTS frame of one raw data
    // block).  On success *pcm points to 1024 interleaved frames of
    // channels() channels, valid until the next call: 16-bit samples, or
    // floats where open() asked for them (the other overload then fails).
    // A unit the object refuses, or whose output does not have the output
    // type's channel count, is mapped onto it (silence for nothing) and
    // counted in mismatched_frames().  A unit marked damaged (its container's
    // check failed) is given to the object as such where it answers
    // IAacDecoderErrorHandling.
    bool decode(const uint8_t* data, size_t size, const int16_t** pcm, std::string* error,
                bool damaged = false);
    bool decode(const uint8_t* data, size_t size, const float** pcm, std::string* error,
                bool damaged = false);

    // The channels of the PCM decode() gives, and the WAVE_FORMAT_EXTENSIBLE
    // mask of their speakers: the downmix's, or the layout the object gives
    // its output buffers (for a type that gives only a channel count, that
    // of the first decoded unit of that count); 0 when the object does not
    // tell.
    int channels() const { return downmix_ != 0 ? downmix_ : channels_; }
    uint32_t channel_mask() const;
    // The channels of the last access unit the object decoded, before any
    // mix; 0 when it does not tell or none decoded.
    int frame_channels() const;
    uint64_t mismatched_frames() const { return mismatched_; }
    // Whether the last unit given to decode() was decoded: the object
    // reports it so (when it answers IAacDecoderStatus) and gave the
    // stream's shape.  Otherwise its output is a stand-in or silence.
    bool last_decoded() const { return last_decoded_; }
    // Access units given to decode() whose output is the decoder's stand-in
    // or silence: those the object reports as not decoded (when it answers
    // IAacDecoderStatus) and those it refused or gave another shape.
    uint64_t undecoded_frames() const;
    // Of those, the ones the object concealed (IAacDecoderStatus2).
    uint64_t concealed_frames() const;

  private:
    template <typename Sample>
    bool decode_samples(const uint8_t* data, size_t size, const Sample** pcm,
                        std::vector<Sample>* mapped, std::vector<Sample>* mixed, std::string* error,
                        bool damaged);
    // The object's output layout as it gives it now; false when it does not
    // tell.
    bool output_layout(uint32_t* channels, uint32_t* mask) const;

    IMediaObject* object_ = nullptr;
    // The object's frame counts; null when it does not answer for them.
    IAacDecoderStatus* status_ = nullptr;
    IAacDecoderStatus2* status2_ = nullptr;
    IAacDecoderErrorHandling* errors_ = nullptr;
    // The object's layouts; null when it does not tell them.
    IAacDecoderLayout* layout_ = nullptr;
    // Channels of the object's output type, and those decode() mixes them
    // into (0: none).
    int channels_ = 0;
    int downmix_ = 0;
    int64_t frames_ = 0;
    int64_t rate_ = 0;
    uint64_t mismatched_ = 0;
    uint32_t not_decoded_ = 0;  // as the object last reported
    bool last_decoded_ = false;
    std::unique_ptr<HostMediaBuffer> input_;
    std::unique_ptr<HostMediaBuffer> output_;
    bool float_samples_ = false;
    std::vector<int16_t> mapped_;
    std::vector<int16_t> mixed_;
    std::vector<float> mapped_floats_;
    std::vector<float> mixed_floats_;
};

// A short description of an HRESULT for messages.
std::string describe_hresult(HRESULT hr);

}  // namespace vellaac
