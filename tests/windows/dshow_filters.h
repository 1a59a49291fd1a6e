// Two DirectShow filters of our own for driving the decoder through the
// system's DMO Wrapper Filter (tests/windows/dshow_host.cpp): a push source
// whose output pin delivers one access unit (or ADTS frame) per media sample,
// and a renderer whose input pin keeps the PCM it receives with its time
// stamps and the stream's events.  Written against the platform's DirectShow
// headers, with no base-class library; only what a filter graph, the wrapper
// and these checks need is implemented.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: the DirectShow headers rely on its types.
#include <dshow.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellaac::test {

// AM_MEDIA_TYPE ownership, as DirectShow has it: the record owns its format
// block (CoTaskMemAlloc) and a reference on pUnk.
void free_media_type(AM_MEDIA_TYPE* type);
HRESULT copy_media_type(AM_MEDIA_TYPE* destination, const AM_MEDIA_TYPE& source);
// Frees a record that an enumerator allocated, with its contents.
void delete_media_type(AM_MEDIA_TYPE* type);

// "0x8004020a", for messages.
std::string hresult_text(HRESULT hr);

// An AM_MEDIA_TYPE that frees itself.
class AmMediaType {
  public:
    AmMediaType() = default;
    AmMediaType(const AmMediaType&) = delete;
    AmMediaType& operator=(const AmMediaType&) = delete;
    ~AmMediaType() { free_media_type(&type_); }
    AM_MEDIA_TYPE* get() { return &type_; }
    const AM_MEDIA_TYPE* get() const { return &type_; }
    const AM_MEDIA_TYPE& operator*() const { return type_; }
    const AM_MEDIA_TYPE* operator->() const { return &type_; }
    HRESULT assign(const AM_MEDIA_TYPE& source);
    void clear() { free_media_type(&type_); }
    // The WAVEFORMATEX of the format block, or null when there is none.
    const WAVEFORMATEX* wave() const;

  private:
    AM_MEDIA_TYPE type_{};
};

// One media sample of the source: its bytes, and the same audio as ADTS
// frames, from which the checks make the reference decode.
struct SourceUnit {
    std::vector<uint8_t> payload;
    std::vector<uint8_t> adts;
    int blocks = 1;  // raw data blocks, 1024 samples per channel each
};

struct SourceStream {
    std::string name;
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::vector<SourceUnit> units;
};

// What the source's streaming thread does once it runs, step by step.
struct SourceStep {
    enum class Kind {
        kDeliver,     // the units [from, to)
        kSeek,        // a seek to unit from: BeginFlush, EndFlush, NewSegment
        kCheckpoint,  // waits until the checks let it go on
    };
    Kind kind;
    size_t from = 0;
    size_t to = 0;
};

// The units of a segment (from the start of a run or from a seek): as ADTS,
// and the time stamps their output blocks must carry.
struct SentSegment {
    std::vector<uint8_t> adts;
    std::vector<REFERENCE_TIME> block_times;
    size_t units = 0;
};

// A type the peer pin offered when the source tried the peer's types first,
// and the peer's answer when the source proposed it (only a type of the
// source's own major type and subtype is proposed).
struct OfferedType {
    GUID majortype;
    GUID subtype;
    GUID formattype;
    ULONG format_bytes;
    bool proposed;
    HRESULT result;
};

class FilterBase;

// The IPin methods both pins share; the pin is part of its filter and counts
// its references there.
class PinBase : public IPin {
  public:
    PinBase(FilterBase* filter, PIN_DIRECTION direction, const wchar_t* name);
    virtual ~PinBase() = default;
    PinBase(const PinBase&) = delete;
    PinBase& operator=(const PinBase&) = delete;

    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
    // What only the other direction's pins do: E_UNEXPECTED unless a pin
    // overrides it.
    HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector,
                                                const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                         double rate) override;

  protected:
    // Called under the filter's lock when Disconnect drops the peer.
    virtual void on_disconnect() {}

    FilterBase* filter_;
    PIN_DIRECTION direction_;
    const wchar_t* name_;
    IPin* peer_ = nullptr;
    AmMediaType connection_type_;
};

// IBaseFilter for a filter of one pin; Stop, Pause and Run change the state
// and call the hooks.
class FilterBase : public IBaseFilter {
  public:
    virtual ~FilterBase();
    FilterBase(const FilterBase&) = delete;
    FilterBase& operator=(const FilterBase&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;

    FILTER_STATE state();
    IFilterGraph* graph() { return graph_; }
    std::recursive_mutex& lock() { return lock_; }

  protected:
    FilterBase() = default;
    virtual PinBase* pin() = 0;
    // Further interfaces of the filter (null when there is none).
    virtual void* query_more(REFIID) { return nullptr; }
    // State hooks, called under the lock before the state changes (on_stop
    // without it, as it waits for the streaming thread).
    virtual HRESULT on_pause(FILTER_STATE) { return S_OK; }
    virtual HRESULT on_run() { return S_OK; }
    virtual void on_stop() {}

  private:
    LONG refs_ = 1;
    std::recursive_mutex lock_;
    FILTER_STATE state_ = State_Stopped;
    IReferenceClock* clock_ = nullptr;
    IFilterGraph* graph_ = nullptr;  // not counted: the graph owns its filters
    std::wstring name_;
};

// How the source's pin picks the connection's type when Connect is given
// none: its own type only, or first the types the peer enumerates (as
// DirectShow's source pins commonly do) and then its own.
enum class ConnectPolicy { kOwnType, kPeerTypesFirst };

class PushSource;

class SourcePin final : public PinBase {
  public:
    explicit SourcePin(PushSource* filter);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;

  private:
    friend class PushSource;
    // Connects with this type; on failure nothing stays connected.
    HRESULT attempt(IPin* receiver, const AM_MEDIA_TYPE& type);
    HRESULT decide_allocator();
    void on_disconnect() override;

    PushSource* source_;
    IMemInputPin* input_ = nullptr;
    IMemAllocator* allocator_ = nullptr;
};

// The source: offers one media type, delivers its stream's units with time
// stamps on a thread of its own as its script says, then EndOfStream.  Every
// run from the stopped state starts the script over from its first step.
class PushSource final : public FilterBase {
  public:
    PushSource();
    ~PushSource() override;

    // While stopped and disconnected: the stream, the type the pin offers
    // (copied) and the delivery script.
    void set_stream(const SourceStream* stream, const AM_MEDIA_TYPE& type,
                    std::vector<SourceStep> script);
    void set_policy(ConnectPolicy policy) { policy_ = policy; }
    IPin* output() { return &pin_; }
    const AM_MEDIA_TYPE& offered_type() const { return *type_; }

    // Waits (at most timeout_ms) until the streaming thread reaches its next
    // checkpoint; false on a timeout or when the thread ended first.
    bool wait_checkpoint(DWORD timeout_ms);
    void resume();

    // What the runs delivered, segment by segment, and the types the peer
    // offered; failures of the streaming thread.
    std::vector<SentSegment> sent();
    std::vector<OfferedType> offered();
    std::vector<std::string> errors();

  protected:
    PinBase* pin() override { return &pin_; }
    HRESULT on_pause(FILTER_STATE from) override;
    HRESULT on_run() override;
    void on_stop() override;

  private:
    friend class SourcePin;
    void stream_thread();
    // Delivers unit i, the segment's n-th block; false when delivery ends.
    bool deliver(size_t i, size_t block, bool discontinuity);
    void fail(const std::string& what, HRESULT hr);

    SourcePin pin_;
    AmMediaType type_;
    const SourceStream* stream_ = nullptr;
    std::vector<SourceStep> script_;
    ConnectPolicy policy_ = ConnectPolicy::kOwnType;
    std::thread thread_;

    // Shared with the streaming thread, under data_lock_.
    std::mutex data_lock_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool at_checkpoint_ = false;
    bool resume_ = false;
    bool thread_done_ = false;
    std::vector<SentSegment> sent_;
    std::vector<OfferedType> offered_;
    std::vector<std::string> errors_;
};

// What the renderer received: the PCM and output time stamps of each
// segment (a new one after every flush and every stop), the stream events
// in order, the types it was connected with, and what was wrong.
struct RenderedSegment {
    std::vector<uint8_t> pcm;
    std::vector<REFERENCE_TIME> times;  // kNoTime for a sample without one
};

struct RenderedStream {
    std::vector<RenderedSegment> segments;
    std::vector<std::string> events;
    std::vector<WAVEFORMATEX> formats;  // of each connection and type change
    std::vector<std::string> errors;
    int end_of_streams = 0;
};

inline constexpr REFERENCE_TIME kNoTime = INT64_MIN;

class PcmRenderer;

class RendererPin final : public PinBase, public IMemInputPin {
  public:
    explicit RendererPin(PcmRenderer* filter);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return PinBase::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return PinBase::Release(); }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector,
                                                const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                         double rate) override;

    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL read_only) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count,
                                              LONG* processed) override;
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

  private:
    void on_disconnect() override;

    PcmRenderer* renderer_;
    IMemAllocator* allocator_ = nullptr;
    bool flushing_ = false;
};

// The renderer: takes 16-bit PCM of one or two channels, checks that every
// sample holds one frame (1024 samples per channel) of the connection's
// type, and reports EC_COMPLETE to the graph at the end of the stream.
class PcmRenderer final : public FilterBase, public IAMFilterMiscFlags {
  public:
    PcmRenderer();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return FilterBase::QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return FilterBase::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return FilterBase::Release(); }
    ULONG STDMETHODCALLTYPE GetMiscFlags() override;

    IPin* input() { return &pin_; }
    RenderedStream rendered();

  protected:
    PinBase* pin() override { return &pin_; }
    void* query_more(REFIID riid) override;
    void on_stop() override;

  private:
    friend class RendererPin;
    RendererPin pin_;
    RenderedStream rendered_;  // under the filter's lock
    bool new_segment_ = true;
};

}  // namespace vellaac::test
