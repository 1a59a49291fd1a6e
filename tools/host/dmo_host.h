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
    // of the given core sampling rate and channel count; a count of 0 is
    // taken from the first frame's output (channels() is 0 until then).
    // Where the object answers IAacDecoderErrorHandling, it is asked to
    // conceal the units it does not decode.
    bool open(IMediaObject* object, int rate, int channels, std::string* error);

    // Decodes one access unit (bare, or a whole ADTS frame of one raw data
    // block).  On success *pcm points to 1024 interleaved frames of the
    // stream's channel count, valid until the next call.  A unit the object
    // refuses, or whose output does not have the stream's channel count, is
    // mapped onto it (silence for nothing) and counted in
    // mismatched_frames().
    // A unit marked damaged (its container's check failed) is given to the
    // object as such where it answers IAacDecoderErrorHandling.
    bool decode(const uint8_t* data, size_t size, const int16_t** pcm, std::string* error,
                bool damaged = false);

    int channels() const { return channels_; }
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
    IMediaObject* object_ = nullptr;
    // The object's frame counts; null when it does not answer for them.
    IAacDecoderStatus* status_ = nullptr;
    IAacDecoderStatus2* status2_ = nullptr;
    IAacDecoderErrorHandling* errors_ = nullptr;
    int channels_ = 0;
    int64_t frames_ = 0;
    int64_t rate_ = 0;
    uint64_t mismatched_ = 0;
    uint32_t not_decoded_ = 0;  // as the object last reported
    bool last_decoded_ = false;
    std::unique_ptr<HostMediaBuffer> input_;
    std::unique_ptr<HostMediaBuffer> output_;
    std::vector<int16_t> mapped_;
};

// A short description of an HRESULT for messages.
std::string describe_hresult(HRESULT hr);

}  // namespace vellaac
