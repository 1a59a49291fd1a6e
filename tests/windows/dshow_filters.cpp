/*
 * Puts two ends on a DirectShow graph: a source whose own thread pushes prepared units downstream
 * by a script, and a renderer that records what arrives instead of playing it. FilterBase and
 * PinBase carry the shared COM work: state, graph, clock, names and connections.
 * SourcePin::Connect settles a type and an allocator, Pause commits that allocator, and Run starts
 * the thread that walks the script. A recursive filter lock guards connections, state and the
 * renderer's record; a plain data_lock_ guards what the source thread shares with its caller. No
 * call downstream is made with data_lock_ held.
 */
#include "tests/windows/dshow_filters.h"

#include <mmreg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <utility>

namespace vellaac::test {

namespace {

// One block is 1024 samples per channel. The source's time stamps and the renderer's expected
// sample size both rest on it.
constexpr int kSamplesPerFrame = 1024;
// Every sample buffer of the source holds the largest ADTS frame.
constexpr LONG kSourceBufferBytes = 8192;
// With all four samples held downstream, GetBuffer in deliver waits until one is released or the
// allocator is decommitted.
constexpr LONG kSourceBuffers = 4;

// Time of a block count in units of 100 ns. Multiplying before dividing keeps rounding from adding
// up: at 48000 Hz one block gives 213333 and three give exactly 640000, where three rounded blocks
// would give 639999. The rate must not be 0.
REFERENCE_TIME block_time(size_t blocks, uint32_t rate) {
    return static_cast<REFERENCE_TIME>(blocks) * kSamplesPerFrame * 10000000 /
           static_cast<REFERENCE_TIME>(rate);
}

// IUnknown of an object with one interface besides it, deleted by its last
// Release.
template <typename Interface>
class Counted : public Interface {
  public:
    explicit Counted(REFIID iid) : iid_(iid) {}
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        // The interface asked for must be IUnknown or the exact one given at construction; base
        // interfaces in between are not looked for.
        if (riid != IID_IUnknown && riid != iid_) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return n;
    }

  protected:
    // Release deletes through this class, so the destructor must be virtual for the derived one to
    // run and drop its pin or media type. Being protected, it leaves Release as the way to end an
    // object.
    virtual ~Counted() = default;

  private:
    // Starts at 1, so the result of new already carries the reference that belongs to the caller;
    // EnumPins and Clone add none.
    LONG refs_ = 1;
    // A reference, not a copy: the IID passed in must outlive the object, as the global IID
    // constants do.
    const IID& iid_;
};

// An enumeration of count items: the position, which Next, Skip and Reset
// move.  Each Next hands out an item through give(index, slot): a counted
// pin reference, or a copy of a media type in a record of its own.
template <typename Interface>
class Enumerator : public Counted<Interface> {
  public:
    Enumerator(REFIID iid, size_t count, size_t position)
        : Counted<Interface>(iid), count_(count), position_(position) {}
    // Never moves past the end, so position_ stays at or below count_ and the subtraction cannot
    // wrap. With one item and position 0, Skip(2) moves to 1 and returns S_FALSE.
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        const size_t left = count_ - position_;
        position_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        position_ = 0;
        return S_OK;
    }

  protected:
    // Hands out up to count items and returns S_OK only for the full number. A null fetched is
    // allowed for a request of at most one item, since a caller asking for more could not tell how
    // many slots were filled.
    template <typename Item, typename Give>
    HRESULT next(ULONG count, Item* items, ULONG* fetched, Give give) {
        if (items == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
        ULONG n = 0;
        // When give fails, the position stays on that item, so a later Next tries it again. Items
        // already handed out in this call remain the caller's to release.
        while (n < count && position_ < count_ && give(position_, &items[n])) {
            ++n;
            ++position_;
        }
        if (fetched != nullptr) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }

    size_t count_;
    size_t position_;
};

// The one pin of a filter.
class PinEnumerator final : public Enumerator<IEnumPins> {
  public:
    PinEnumerator(IPin* pin, size_t position) : Enumerator(IID_IEnumPins, 1, position), pin_(pin) {
        // The count of a pin is the count of its filter, so an enumerator keeps the whole filter
        // alive until its destructor releases the pin.
        pin_->AddRef();
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override {
        return next(count, pins, fetched, [this](size_t, IPin** slot) {
            pin_->AddRef();
            *slot = pin_;
            return true;
        });
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** copy) override {
        if (copy == nullptr) return E_POINTER;
        *copy = new PinEnumerator(pin_, position_);
        return S_OK;
    }

  private:
    ~PinEnumerator() override { pin_->Release(); }
    IPin* pin_;
};

// The types a pin offers: a copy of its one type, or none.
class TypeEnumerator final : public Enumerator<IEnumMediaTypes> {
  public:
    // Takes a copy of the type, so the enumerator does not depend on the pin's type staying
    // unchanged. A null type gives an enumeration of no items.
    TypeEnumerator(const AM_MEDIA_TYPE* type, size_t position)
        : Enumerator(IID_IEnumMediaTypes, type != nullptr ? 1 : 0, position) {
        if (type != nullptr) type_.assign(*type);
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
        return next(count, types, fetched, [this](size_t, AM_MEDIA_TYPE** slot) {
            auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
            // A failed copy_media_type leaves no format block and no counted pUnk behind, so the
            // record itself is all there is to free. CoTaskMemFree accepts the null of a failed
            // first allocation.
            if (copy == nullptr || FAILED(copy_media_type(copy, *type_))) {
                CoTaskMemFree(copy);
                return false;
            }
            *slot = copy;
            return true;
        });
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** copy) override {
        if (copy == nullptr) return E_POINTER;
        *copy = new TypeEnumerator(count_ != 0 ? type_.get() : nullptr, position_);
        return S_OK;
    }

  private:
    AmMediaType type_;
};

// PCM the renderer can play: 16-bit, one or two channels, a rate.
bool is_playable(const AM_MEDIA_TYPE& type) {
    // The size check comes before the copy below, so a short or absent format block is never read
    // as a WAVEFORMATEX.
    if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_PCM ||
        type.formattype != FORMAT_WaveFormatEx || type.pbFormat == nullptr ||
        type.cbFormat < sizeof(WAVEFORMATEX)) {
        return false;
    }
    WAVEFORMATEX w;
    // Copied out because pbFormat is a plain byte pointer, with no promise of alignment.
    std::memcpy(&w, type.pbFormat, sizeof w);
    // Block alignment has to agree with 16-bit samples: 2 bytes for one channel, 4 for two.
    // Receive relies on it for the size of a frame.
    return w.wFormatTag == WAVE_FORMAT_PCM && (w.nChannels == 1 || w.nChannels == 2) &&
           w.nSamplesPerSec > 0 && w.wBitsPerSample == 16 && w.nBlockAlign == 2 * w.nChannels;
}

}  // namespace

// Frees what the record owns but not the record, which may be a member or a local. It is left
// zeroed, so a second call does nothing.
void free_media_type(AM_MEDIA_TYPE* type) {
    if (type->pUnk != nullptr) type->pUnk->Release();
    CoTaskMemFree(type->pbFormat);
    *type = AM_MEDIA_TYPE{};
}

// Makes a deep copy: a format block of its own and a counted pUnk. The destination is overwritten
// without being freed, so it must own nothing on entry.
HRESULT copy_media_type(AM_MEDIA_TYPE* destination, const AM_MEDIA_TYPE& source) {
    *destination = source;
    // Cleared at once so that the two records never share a block, even when the allocation fails.
    // A source with a size but no block, or a block of size 0, is copied as having no format.
    destination->pbFormat = nullptr;
    destination->cbFormat = 0;
    if (source.cbFormat != 0 && source.pbFormat != nullptr) {
        destination->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source.cbFormat));
        if (destination->pbFormat == nullptr) {
            // No reference has been taken yet. Leaving the pointer here would make a later
            // free_media_type release one that belongs to the source.
            destination->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(destination->pbFormat, source.pbFormat, source.cbFormat);
        destination->cbFormat = source.cbFormat;
    }
    if (destination->pUnk != nullptr) destination->pUnk->AddRef();
    return S_OK;
}

// For records that were themselves allocated with CoTaskMemAlloc, as those from
// IEnumMediaTypes::Next and IMediaSample::GetMediaType are.
void delete_media_type(AM_MEDIA_TYPE* type) {
    if (type == nullptr) return;
    free_media_type(type);
    CoTaskMemFree(type);
}

// Two characters of prefix, eight digits and the terminator take 11 of the 16 bytes. E_FAIL
// becomes 0x80004005.
std::string hresult_text(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

// The old type is freed first, so source must not be this object's own record, and after a failure
// the object holds no format.
HRESULT AmMediaType::assign(const AM_MEDIA_TYPE& source) {
    free_media_type(&type_);
    return copy_media_type(&type_, source);
}

// Points into the format block owned here, so the result is void after the next assign or clear.
// Null means that the block is absent or too short.
const WAVEFORMATEX* AmMediaType::wave() const {
    if (type_.pbFormat == nullptr || type_.cbFormat < sizeof(WAVEFORMATEX)) return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(type_.pbFormat);
}

// --- PinBase

PinBase::PinBase(FilterBase* filter, PIN_DIRECTION direction, const wchar_t* name)
    : filter_(filter), direction_(direction), name_(name) {}

// A pin is a member of its filter and has no count of its own. Whoever holds the pin holds the
// filter.
ULONG PinBase::AddRef() {
    return filter_->AddRef();
}

ULONG PinBase::Release() {
    return filter_->Release();
}

HRESULT PinBase::Disconnect() {
    std::lock_guard<std::recursive_mutex> hold(filter_->lock());
    if (filter_->state() != State_Stopped) return VFW_E_NOT_STOPPED;
    if (peer_ == nullptr) return S_FALSE;
    // The derived pin lets go of its allocator and input interface while the peer is still
    // referenced.
    on_disconnect();
    peer_->Release();
    peer_ = nullptr;
    connection_type_.clear();
    return S_OK;
}

HRESULT PinBase::ConnectedTo(IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(filter_->lock());
    *pin = peer_;
    if (peer_ == nullptr) return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
}

HRESULT PinBase::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(filter_->lock());
    if (peer_ == nullptr) {
        *type = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return copy_media_type(type, *connection_type_);
}

HRESULT PinBase::QueryPinInfo(PIN_INFO* info) {
    if (info == nullptr) return E_POINTER;
    info->pFilter = filter_;
    filter_->AddRef();
    info->dir = direction_;
    // wcsncpy writes no terminator when the name fills the space, hence the explicit one on the
    // next line.
    std::wcsncpy(info->achName, name_, MAX_PIN_NAME - 1);
    info->achName[MAX_PIN_NAME - 1] = L'\0';
    return S_OK;
}

HRESULT PinBase::QueryDirection(PIN_DIRECTION* direction) {
    if (direction == nullptr) return E_POINTER;
    *direction = direction_;
    return S_OK;
}

// The caller frees the string with CoTaskMemFree, as FindPin does. For the name out this is (3 +
// 1) * 2 = 8 bytes.
HRESULT PinBase::QueryId(LPWSTR* id) {
    if (id == nullptr) return E_POINTER;
    const size_t bytes = (std::wcslen(name_) + 1) * sizeof(wchar_t);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*id == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*id, name_, bytes);
    return S_OK;
}

HRESULT PinBase::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}

// This and the methods down to NewSegment are defaults for calls that make sense in one direction
// only. SourcePin replaces Connect, and RendererPin replaces the others.
HRESULT PinBase::Connect(IPin*, const AM_MEDIA_TYPE*) {
    return E_UNEXPECTED;
}

HRESULT PinBase::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) {
    return E_UNEXPECTED;
}

HRESULT PinBase::EndOfStream() {
    return E_UNEXPECTED;
}

HRESULT PinBase::BeginFlush() {
    return E_UNEXPECTED;
}

HRESULT PinBase::EndFlush() {
    return E_UNEXPECTED;
}

HRESULT PinBase::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) {
    return E_UNEXPECTED;
}

// --- FilterBase

FilterBase::~FilterBase() {
    if (clock_ != nullptr) clock_->Release();
}

// The interfaces named here form a single chain of inheritance, so one pointer serves them all.
// query_more must return a pointer already cast to the interface asked for, or null, and must not
// count it: the AddRef below does that.
HRESULT FilterBase::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter ||
        riid == IID_IBaseFilter) {
        *object = static_cast<IBaseFilter*>(this);
    } else {
        *object = query_more(riid);
    }
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG FilterBase::AddRef() {
    return InterlockedIncrement(&refs_);
}

ULONG FilterBase::Release() {
    const LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return n;
}

HRESULT FilterBase::GetClassID(CLSID* clsid) {
    if (clsid == nullptr) return E_POINTER;
    *clsid = GUID_NULL;
    return S_OK;
}

FILTER_STATE FilterBase::state() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return state_;
}

// The lock is released before on_stop, because PushSource joins its thread there, and that thread
// calls downstream code which may come back to this filter for the lock. state_ changes only after
// on_stop has returned.
HRESULT FilterBase::Stop() {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (state_ == State_Stopped) return S_OK;
    }
    on_stop();
    std::lock_guard<std::recursive_mutex> hold(lock_);
    state_ = State_Stopped;
    return S_OK;
}

HRESULT FilterBase::Pause() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // on_pause is told the state being left, so that work such as committing the allocator is done
    // only when coming from stopped. A failure leaves the state as it was.
    const HRESULT hr = on_pause(state_);
    if (FAILED(hr)) return hr;
    state_ = State_Paused;
    return S_OK;
}

HRESULT FilterBase::Run(REFERENCE_TIME) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Running passes through paused, so the allocator is committed before the source thread
    // exists. Pause takes the lock again, which the recursive mutex permits. If on_run then fails,
    // the filter stays paused.
    if (state_ == State_Stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    const HRESULT hr = on_run();
    if (FAILED(hr)) return hr;
    state_ = State_Running;
    return S_OK;
}

HRESULT FilterBase::GetState(DWORD, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    *state = this->state();
    return S_OK;
}

HRESULT FilterBase::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // The new clock is counted before the old one is released, so setting the same clock twice
    // cannot drop its last reference in between.
    if (clock != nullptr) clock->AddRef();
    if (clock_ != nullptr) clock_->Release();
    clock_ = clock;
    return S_OK;
}

HRESULT FilterBase::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    *clock = clock_;
    if (clock_ != nullptr) clock_->AddRef();
    return S_OK;
}

HRESULT FilterBase::EnumPins(IEnumPins** pins) {
    if (pins == nullptr) return E_POINTER;
    *pins = new PinEnumerator(pin(), 0);
    return S_OK;
}

// Compares with the string QueryId returns, exactly and with case. The pin is counted for the
// caller only on a match.
HRESULT FilterBase::FindPin(LPCWSTR id, IPin** found) {
    if (id == nullptr || found == nullptr) return E_POINTER;
    LPWSTR own = nullptr;
    *found = nullptr;
    if (FAILED(pin()->QueryId(&own))) return E_OUTOFMEMORY;
    const bool same = std::wcscmp(own, id) == 0;
    CoTaskMemFree(own);
    if (!same) return VFW_E_NOT_FOUND;
    *found = pin();
    (*found)->AddRef();
    return S_OK;
}

HRESULT FilterBase::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    std::wcsncpy(info->achName, name_.c_str(), MAX_FILTER_NAME - 1);
    info->achName[MAX_FILTER_NAME - 1] = L'\0';
    info->pGraph = graph_;
    if (graph_ != nullptr) graph_->AddRef();
    return S_OK;
}

HRESULT FilterBase::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Stored without AddRef: the graph holds its filters, and a counted pointer back would keep
    // both alive for good. QueryFilterInfo and EndOfStream take a reference of their own when they
    // use it.
    graph_ = graph;
    name_ = name != nullptr ? name : L"";
    return S_OK;
}

HRESULT FilterBase::QueryVendorInfo(LPWSTR*) {
    return E_NOTIMPL;
}

// --- SourcePin and PushSource

SourcePin::SourcePin(PushSource* filter)
    : PinBase(filter, PINDIR_OUTPUT, L"out"), source_(filter) {}

HRESULT SourcePin::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IPin) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IPin*>(this);
    AddRef();
    return S_OK;
}

HRESULT SourcePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
    if (receiver == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(filter_->lock());
    if (peer_ != nullptr) return VFW_E_ALREADY_CONNECTED;
    if (filter_->state() != State_Stopped) return VFW_E_NOT_STOPPED;
    // A complete type is the only one tried; a partial one (or none) leaves
    // the choice to the pin.
    if (type != nullptr && type->majortype != GUID_NULL && type->subtype != GUID_NULL &&
        type->formattype != GUID_NULL) {
        return attempt(receiver, *type);
    }
    const AM_MEDIA_TYPE& own = *source_->type_;
    // With this policy the receiver's types are tried in the order it lists them, and the source's
    // own type comes last. Otherwise only the own type is tried.
    if (source_->policy_ == ConnectPolicy::kPeerTypesFirst) {
        IEnumMediaTypes* types = nullptr;
        if (SUCCEEDED(receiver->EnumMediaTypes(&types)) && types != nullptr) {
            AM_MEDIA_TYPE* candidate = nullptr;
            ULONG fetched = 0;
            while (types->Next(1, &candidate, &fetched) == S_OK && fetched == 1) {
                // Each type listed is recorded, also those passed over. Those keep proposed at
                // false and the preset failure code, which sends the loop on to the next type.
                OfferedType offered{candidate->majortype,
                                    candidate->subtype,
                                    candidate->formattype,
                                    candidate->cbFormat,
                                    false,
                                    VFW_E_TYPE_NOT_ACCEPTED};
                // Only a type of the source's own kind is worth proposing.
                if (candidate->majortype == own.majortype && candidate->subtype == own.subtype) {
                    offered.proposed = true;
                    offered.result = attempt(receiver, *candidate);
                }
                // Freed whatever the outcome, since attempt keeps a copy of its own in
                // connection_type_.
                delete_media_type(candidate);
                {
                    // The filter lock is already held here, so the order is filter lock first,
                    // then data_lock_. Code that holds data_lock_ must not go on to take the
                    // filter lock.
                    std::lock_guard<std::mutex> data(source_->data_lock_);
                    source_->offered_.push_back(offered);
                }
                if (SUCCEEDED(offered.result)) {
                    types->Release();
                    return S_OK;
                }
            }
            types->Release();
        }
    }
    if (type != nullptr && type->majortype != GUID_NULL && type->majortype != own.majortype) {
        return VFW_E_NO_ACCEPTABLE_TYPES;
    }
    const HRESULT hr = attempt(receiver, own);
    // Whatever stopped the last attempt, the caller gets the one code for no common type.
    return SUCCEEDED(hr) ? hr : VFW_E_NO_ACCEPTABLE_TYPES;
}

// Tries one type and either completes the connection or undoes all of it, so that Connect can go
// on with the next. The type and peer are set before ReceiveConnection because the receiver may
// ask this pin for them during the call.
HRESULT SourcePin::attempt(IPin* receiver, const AM_MEDIA_TYPE& type) {
    HRESULT hr = connection_type_.assign(type);
    if (FAILED(hr)) return hr;
    peer_ = receiver;
    peer_->AddRef();
    hr = receiver->ReceiveConnection(this, &type);
    if (SUCCEEDED(hr)) {
        hr = decide_allocator();
        // The receiver has already accepted at this point, so it must be told to let go, or it
        // would refuse the next attempt as already connected.
        if (FAILED(hr)) receiver->Disconnect();
    }
    if (FAILED(hr)) {
        on_disconnect();
        peer_->Release();
        peer_ = nullptr;
        connection_type_.clear();
    }
    return hr;
}

// Agrees on the memory for samples. On failure input_ may stay set; attempt releases it through
// on_disconnect. allocator_ is set only once the receiver has been notified of the allocator.
HRESULT SourcePin::decide_allocator() {
    HRESULT hr = peer_->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input_));
    if (FAILED(hr)) return hr;
    IMemAllocator* allocator = nullptr;
    // The peer's own allocator, as DirectShow has it, else a new one.
    if (FAILED(input_->GetAllocator(&allocator))) {
        hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IMemAllocator, reinterpret_cast<void**>(&allocator));
        if (FAILED(hr)) return hr;
    }
    ALLOCATOR_PROPERTIES wanted{kSourceBuffers, kSourceBufferBytes, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    hr = allocator->SetProperties(&wanted, &actual);
    // SetProperties may succeed with other values than those asked for, so the size granted is
    // checked against the 8192 bytes needed.
    if (SUCCEEDED(hr) && actual.cbBuffer < kSourceBufferBytes) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = input_->NotifyAllocator(allocator, FALSE);
    if (FAILED(hr)) {
        allocator->Release();
        return hr;
    }
    allocator_ = allocator;
    return S_OK;
}

void SourcePin::on_disconnect() {
    if (allocator_ != nullptr) {
        allocator_->Decommit();
        allocator_->Release();
        allocator_ = nullptr;
    }
    if (input_ != nullptr) {
        input_->Release();
        input_ = nullptr;
    }
}

// Accepts only the source's exact type, format block included. The sizes are compared before
// memcmp, so it reads no further than either block goes.
HRESULT SourcePin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    const AM_MEDIA_TYPE& own = *source_->type_;
    return type->majortype == own.majortype && type->subtype == own.subtype &&
                   type->formattype == own.formattype && type->cbFormat == own.cbFormat &&
                   (own.cbFormat == 0 ||
                    std::memcmp(type->pbFormat, own.pbFormat, own.cbFormat) == 0)
               ? S_OK
               : S_FALSE;
}

HRESULT SourcePin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (types == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(filter_->lock());
    *types = new TypeEnumerator(source_->type_.get(), 0);
    return S_OK;
}

PushSource::PushSource() : pin_(this) {}

PushSource::~PushSource() {
    // Ends and joins the thread first, since it uses the pin, the peer and the allocator released
    // below. Destroying a std::thread that is still joinable would end the process.
    on_stop();
    if (pin_.peer_ != nullptr) {
        pin_.on_disconnect();
        pin_.peer_->Release();
        pin_.peer_ = nullptr;
    }
}

// The stream is kept as a pointer, so it must outlive the streaming. Call this while stopped: the
// thread reads the stream and the script without a lock.
void PushSource::set_stream(const SourceStream* stream, const AM_MEDIA_TYPE& type,
                            std::vector<SourceStep> script) {
    std::lock_guard<std::recursive_mutex> hold(lock());
    stream_ = stream;
    type_.assign(type);
    script_ = std::move(script);
}

// Only the step from stopped commits. A pause while running leaves the allocator committed and the
// thread streaming.
HRESULT PushSource::on_pause(FILTER_STATE from) {
    if (from != State_Stopped) return S_OK;
    if (pin_.allocator_ == nullptr) return VFW_E_NOT_CONNECTED;
    return pin_.allocator_->Commit();
}

HRESULT PushSource::on_run() {
    // Until Stop joins it, a thread stays joinable even when its script is finished, so Run after
    // Pause does not start the script again. Run after Stop starts it from the first step and adds
    // a further segment to sent_.
    if (thread_.joinable()) return S_OK;
    {
        std::lock_guard<std::mutex> data(data_lock_);
        stopping_ = false;
        at_checkpoint_ = false;
        resume_ = false;
        thread_done_ = false;
    }
    thread_ = std::thread([this] { stream_thread(); });
    return S_OK;
}

// Ends the thread wherever it waits: the flag and notify_all reach a checkpoint, the decommit
// reaches GetBuffer. The flag is set first so that deliver can tell a stop from a real GetBuffer
// failure.
void PushSource::on_stop() {
    {
        std::lock_guard<std::mutex> data(data_lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Decommitting wakes a GetBuffer that waits for a free sample.
    {
        std::lock_guard<std::recursive_mutex> hold(lock());
        if (pin_.allocator_ != nullptr) pin_.allocator_->Decommit();
    }
    if (thread_.joinable()) thread_.join();
}

// Also wakes when the thread is done, so a script that ends early does not use up the whole
// timeout. True means the thread is waiting at a checkpoint now.
bool PushSource::wait_checkpoint(DWORD timeout_ms) {
    std::unique_lock<std::mutex> data(data_lock_);
    return changed_.wait_for(data, std::chrono::milliseconds(timeout_ms), [this] {
        return at_checkpoint_ || thread_done_;
    }) && at_checkpoint_;
}

void PushSource::resume() {
    {
        std::lock_guard<std::mutex> data(data_lock_);
        at_checkpoint_ = false;
        // The thread clears resume_ on arriving at a checkpoint, so a resume sent earlier is lost.
        // Call wait_checkpoint first and go on when it returns true.
        resume_ = true;
    }
    changed_.notify_all();
}

std::vector<SentSegment> PushSource::sent() {
    std::lock_guard<std::mutex> data(data_lock_);
    return sent_;
}

std::vector<OfferedType> PushSource::offered() {
    std::lock_guard<std::mutex> data(data_lock_);
    return offered_;
}

std::vector<std::string> PushSource::errors() {
    std::lock_guard<std::mutex> data(data_lock_);
    return errors_;
}

void PushSource::fail(const std::string& what, HRESULT hr) {
    std::lock_guard<std::mutex> data(data_lock_);
    errors_.push_back(what + ": " + hresult_text(hr));
}

// Sends unit i as one sample whose first block is number block of the current segment. False ends
// the delivery, after a stop or an error.
bool PushSource::deliver(size_t i, size_t block, bool discontinuity) {
    const SourceUnit& unit = stream_->units[i];
    IMediaSample* sample = nullptr;
    HRESULT hr = pin_.allocator_->GetBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) {
        // A stop decommits the allocator under a waiting GetBuffer.
        std::lock_guard<std::mutex> data(data_lock_);
        if (!stopping_) errors_.push_back("GetBuffer: " + hresult_text(hr));
        return false;
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG capacity = sample->GetSize();
    if (unit.payload.size() > static_cast<size_t>(capacity)) {
        sample->Release();
        fail("unit " + std::to_string(i) + " of " + std::to_string(unit.payload.size()) +
                 " bytes does not fit a sample of " + std::to_string(capacity),
             E_FAIL);
        return false;
    }
    std::memcpy(data, unit.payload.data(), unit.payload.size());
    sample->SetActualDataLength(static_cast<LONG>(unit.payload.size()));
    REFERENCE_TIME start = block_time(block, stream_->rate);
    // Computed from the block count, not from start plus a length, so the stop time equals the
    // start of the next unit exactly.
    REFERENCE_TIME stop = block_time(block + unit.blocks, stream_->rate);
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(discontinuity ? TRUE : FALSE);
    {
        // Recorded before Receive, so a unit that is refused downstream still counts as sent.
        std::lock_guard<std::mutex> hold(data_lock_);
        SentSegment& segment = sent_.back();
        segment.adts.insert(segment.adts.end(), unit.adts.begin(), unit.adts.end());
        for (int b = 0; b < unit.blocks; ++b) {
            // Counted from the sample's rounded start, the time given downstream. At 48000 Hz the
            // third block of a unit starting at block 1 gets 213333 + 426666 = 639999.
            segment.block_times.push_back(start + block_time(b, stream_->rate));
        }
        ++segment.units;
    }
    hr = pin_.input_->Receive(sample);
    sample->Release();
    // S_FALSE is a success code but means that no more samples are wanted, so it ends the delivery
    // like a failure.
    if (hr != S_OK) {
        fail("Receive of unit " + std::to_string(i), hr);
        return false;
    }
    return true;
}

void PushSource::stream_thread() {
    {
        std::lock_guard<std::mutex> data(data_lock_);
        sent_.emplace_back();
    }
    // The first sample of each segment is marked as a discontinuity; the mark is cleared after one
    // unit and set again by a seek.
    bool discontinuity = true;
    bool delivering = true;
    for (const SourceStep& step : script_) {
        {
            std::lock_guard<std::mutex> data(data_lock_);
            if (stopping_) delivering = false;
        }
        if (!delivering) break;
        if (step.kind == SourceStep::Kind::kDeliver) {
            for (size_t i = step.from; i < step.to && delivering; ++i) {
                // block_times has one entry for each block sent in this segment, so its size is
                // the number of the next block: after units of 1 and 2 blocks it is 3. Read
                // without the lock, as this thread is the one that changes sent_.
                const size_t block = sent_.back().block_times.size();
                delivering = deliver(i, block, discontinuity);
                discontinuity = false;
            }
        } else if (step.kind == SourceStep::Kind::kSeek) {
            // What a source does when the application seeks: everything
            // downstream is flushed, then a new segment starts at the unit
            // sought, its time stamps counted from there.
            size_t blocks_before = 0;
            // Units may hold different numbers of blocks, so they are added up; step.from must not
            // exceed the number of units. With three one-block units before the target at 48000
            // Hz, the new segment starts at 640000.
            for (size_t i = 0; i < step.from; ++i) blocks_before += stream_->units[i].blocks;
            // This thread is also the one that delivers, so no Receive of its own is under way and
            // the flush can end at once.
            HRESULT hr = pin_.peer_->BeginFlush();
            if (SUCCEEDED(hr)) hr = pin_.peer_->EndFlush();
            if (SUCCEEDED(hr)) {
                hr = pin_.peer_->NewSegment(block_time(blocks_before, stream_->rate), MAXLONGLONG,
                                            1.0);
            }
            if (FAILED(hr)) {
                fail("flush for a seek", hr);
                delivering = false;
            }
            std::lock_guard<std::mutex> data(data_lock_);
            sent_.emplace_back();
            discontinuity = true;
        } else {
            std::unique_lock<std::mutex> data(data_lock_);
            at_checkpoint_ = true;
            resume_ = false;
            changed_.notify_all();
            // The wait gives up data_lock_, so wait_checkpoint, resume and on_stop can get in. A
            // stop also ends it, and the check at the top of the loop then leaves the script.
            changed_.wait(data, [this] { return resume_ || stopping_; });
        }
    }
    // The end of the stream, also after a failure, so that the graph
    // completes; not after a stop.
    bool stopping;
    {
        std::lock_guard<std::mutex> data(data_lock_);
        // Copied so that EndOfStream runs without data_lock_. fail takes that lock itself, and the
        // mutex is not recursive.
        stopping = stopping_;
    }
    if (!stopping) {
        const HRESULT hr = pin_.peer_->EndOfStream();
        if (FAILED(hr)) fail("EndOfStream", hr);
    }
    std::lock_guard<std::mutex> data(data_lock_);
    // Set last, under the lock, so a caller in wait_checkpoint wakes when no further checkpoint
    // can come.
    thread_done_ = true;
    changed_.notify_all();
}

// --- RendererPin and PcmRenderer

RendererPin::RendererPin(PcmRenderer* filter)
    : PinBase(filter, PINDIR_INPUT, L"in"), renderer_(filter) {}

HRESULT RendererPin::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    // The pin has two COM bases and so two IUnknown pointers. IUnknown is answered with the IPin
    // one each time, because COM compares that pointer to tell whether two interfaces belong to
    // one object.
    if (riid == IID_IUnknown || riid == IID_IPin) {
        *object = static_cast<IPin*>(this);
    } else if (riid == IID_IMemInputPin) {
        *object = static_cast<IMemInputPin*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT RendererPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (connector == nullptr || type == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(filter_->lock());
    if (peer_ != nullptr) return VFW_E_ALREADY_CONNECTED;
    if (filter_->state() != State_Stopped) return VFW_E_NOT_STOPPED;
    // Only playable types reach connection_type_, here and in Receive, which is why wave() can be
    // dereferenced there unchecked.
    if (!is_playable(*type)) return VFW_E_TYPE_NOT_ACCEPTED;
    const HRESULT hr = connection_type_.assign(*type);
    if (FAILED(hr)) return hr;
    peer_ = connector;
    peer_->AddRef();
    renderer_->rendered_.formats.push_back(*connection_type_.wave());
    renderer_->rendered_.events.push_back("connect");
    return S_OK;
}

HRESULT RendererPin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    return is_playable(*type) ? S_OK : S_FALSE;
}

HRESULT RendererPin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (types == nullptr) return E_POINTER;
    // The renderer proposes nothing: the upstream pin offers its types.
    *types = new TypeEnumerator(nullptr, 0);
    return S_OK;
}

void RendererPin::on_disconnect() {
    if (allocator_ != nullptr) {
        allocator_->Release();
        allocator_ = nullptr;
    }
}

HRESULT RendererPin::EndOfStream() {
    IMediaEventSink* sink = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(filter_->lock());
        renderer_->rendered_.events.push_back("end-of-stream");
        ++renderer_->rendered_.end_of_streams;
        IFilterGraph* graph = renderer_->graph();
        if (graph != nullptr) {
            graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink));
        }
    }
    // The graph tells the application once every renderer has finished.
    if (sink != nullptr) {
        sink->Notify(EC_COMPLETE, S_OK,
                     reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(renderer_)));
        sink->Release();
    }
    return S_OK;
}

// Until EndFlush, Receive turns samples away with S_FALSE. The next sample accepted opens a new
// recorded segment.
HRESULT RendererPin::BeginFlush() {
    std::lock_guard<std::recursive_mutex> hold(filter_->lock());
    flushing_ = true;
    renderer_->new_segment_ = true;
    renderer_->rendered_.events.push_back("begin-flush");
    return S_OK;
}

HRESULT RendererPin::EndFlush() {
    std::lock_guard<std::recursive_mutex> hold(filter_->lock());
    flushing_ = false;
    renderer_->rendered_.events.push_back("end-flush");
    return S_OK;
}

// Only logs the start time. Recorded segments are divided by flushes and stops, not by this call.
HRESULT RendererPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME, double) {
    std::lock_guard<std::recursive_mutex> hold(filter_->lock());
    renderer_->rendered_.events.push_back("new-segment " + std::to_string(start));
    return S_OK;
}

// Offers no allocator, so the upstream pin has to bring one and announce it through
// NotifyAllocator.
HRESULT RendererPin::GetAllocator(IMemAllocator**) {
    return VFW_E_NO_ALLOCATOR;
}

HRESULT RendererPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
    if (allocator == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(filter_->lock());
    // Counted before the old one is released, so being notified twice of the same allocator is
    // harmless.
    allocator->AddRef();
    if (allocator_ != nullptr) allocator_->Release();
    allocator_ = allocator;
    return S_OK;
}

HRESULT RendererPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) {
    return E_NOTIMPL;
}

// Records one decoded sample. Oddities in type or size go to the errors and the data is still
// kept; only a stopped filter, a flush or a missing buffer turns the sample away.
HRESULT RendererPin::Receive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(filter_->lock());
    RenderedStream& rendered = renderer_->rendered_;
    if (filter_->state() == State_Stopped) {
        rendered.errors.push_back("a sample while stopped");
        return VFW_E_WRONG_STATE;
    }
    if (flushing_) return S_FALSE;
    AM_MEDIA_TYPE* changed = nullptr;
    // A type attached to a sample applies from that sample on, so it is taken over before the size
    // check. An unplayable one is noted, and the sample is then measured by the previous type.
    if (sample->GetMediaType(&changed) == S_OK && changed != nullptr) {
        if (is_playable(*changed)) {
            connection_type_.assign(*changed);
            rendered.formats.push_back(*connection_type_.wave());
            rendered.events.push_back("type-change");
        } else {
            rendered.errors.push_back("a sample with a type that is not 16-bit PCM");
        }
        delete_media_type(changed);
    }
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr) {
        rendered.errors.push_back("a sample without data");
        return E_POINTER;
    }
    const LONG length = sample->GetActualDataLength();
    const WAVEFORMATEX& format = *connection_type_.wave();
    // Every sample of the decoder is one frame of the type's channels.
    const LONG frame_bytes = kSamplesPerFrame * format.nBlockAlign;
    if (length != frame_bytes) {
        rendered.errors.push_back("a sample of " + std::to_string(length) + " bytes labelled " +
                                  std::to_string(format.nChannels) + " channel(s) at " +
                                  std::to_string(format.nSamplesPerSec) + " Hz (one frame is " +
                                  std::to_string(frame_bytes) + " bytes)");
    }
    if (renderer_->new_segment_ || rendered.segments.empty()) {
        rendered.segments.emplace_back();
        renderer_->new_segment_ = false;
    }
    RenderedSegment& segment = rendered.segments.back();
    if (length > 0) segment.pcm.insert(segment.pcm.end(), data, data + length);
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // One entry for each sample, with kNoTime where none is set, so times stays in step with the
    // samples. SUCCEEDED also takes a sample that has a start but no stop time.
    segment.times.push_back(SUCCEEDED(sample->GetTime(&start, &stop)) ? start : kNoTime);
    return S_OK;
}

// Stops at the first sample not taken with S_OK; processed then counts only those before it.
HRESULT RendererPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
    if (samples == nullptr || processed == nullptr) return E_POINTER;
    *processed = 0;
    for (LONG i = 0; i < count; ++i) {
        const HRESULT hr = Receive(samples[i]);
        if (hr != S_OK) return hr;
        ++*processed;
    }
    return S_OK;
}

// Receive copies the data and returns, waiting for nothing but the filter lock.
HRESULT RendererPin::ReceiveCanBlock() {
    return S_FALSE;
}

PcmRenderer::PcmRenderer() : pin_(this) {}

// Marks the filter as a renderer, one whose EC_COMPLETE the graph waits for before it reports
// completion.
ULONG PcmRenderer::GetMiscFlags() {
    return AM_FILTER_MISC_FLAGS_IS_RENDERER;
}

void* PcmRenderer::query_more(REFIID riid) {
    // The cast has to come before the change to void*, because this interface is a separate base
    // at another address than IBaseFilter.
    return riid == IID_IAMFilterMiscFlags ? static_cast<IAMFilterMiscFlags*>(this) : nullptr;
}

void PcmRenderer::on_stop() {
    std::lock_guard<std::recursive_mutex> hold(lock());
    // Samples after a restart go into a segment of their own instead of being added to the last
    // one.
    new_segment_ = true;
}

// Returns a copy made under the lock, so it can be called while samples still arrive.
RenderedStream PcmRenderer::rendered() {
    std::lock_guard<std::recursive_mutex> hold(lock());
    return rendered_;
}

}  // namespace vellaac::test
