// The stand-in for the Windows services: media-type helpers, task memory,
// critical sections, interlocked counters and the debugger channel.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/com_runtime.h"
#include "platform/debug_output.h"
#include "platform/media_object.h"
#include "platform/sync.h"

namespace {

namespace fs = std::filesystem;

// A reference counter meant to live on the stack. Release only lowers the count and never deletes,
// so a test can still read refs after the last owner has let go. The count starts at 1 for the
// test's own reference.
class Counted final : public IUnknown {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    int refs = 1;
};

TEST(Platform, LayoutMatchesWindows) {
    EXPECT_EQ(sizeof(GUID), 16u);
    // The members add up to 18 bytes. With ordinary 4-byte alignment the size would be padded to
    // 20, so this holds only if the structure is packed.
    EXPECT_EQ(sizeof(WAVEFORMATEX), 18u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nSamplesPerSec), 4u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, cbSize), 16u);
    EXPECT_EQ(offsetof(DMO_MEDIA_TYPE, lSampleSize), 40u);
    EXPECT_EQ(offsetof(DMO_MEDIA_TYPE, formattype), 44u);
    // With 8-byte pointers, the pointer and the 4-byte status end at 12 and are padded to 16 for
    // the 64-bit time. With 4-byte pointers they end at 8 exactly. Two 8-byte times then give 32
    // or 24 bytes.
    EXPECT_EQ(offsetof(DMO_OUTPUT_DATA_BUFFER, rtTimestamp), sizeof(void*) == 8 ? 16u : 8u);
    EXPECT_EQ(sizeof(DMO_OUTPUT_DATA_BUFFER), sizeof(void*) == 8 ? 32u : 24u);
    EXPECT_EQ(DMO_E_NO_MORE_ITEMS, static_cast<HRESULT>(0x80040206u));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), static_cast<HRESULT>(0x8007007Au));
}

TEST(Platform, MediaTypeHelpers) {
    Counted unknown;
    DMO_MEDIA_TYPE a;
    ASSERT_EQ(MoInitMediaType(&a, 18), S_OK);
    EXPECT_EQ(a.cbFormat, 18u);
    ASSERT_NE(a.pbFormat, nullptr);
    for (int i = 0; i < 18; ++i) a.pbFormat[i] = static_cast<BYTE>(i);
    a.majortype = MEDIATYPE_Audio;
    a.pUnk = &unknown;
    // The pointer was stored by hand, so its reference is taken by hand too, making 2. Freeing a
    // gives it back.
    unknown.AddRef();

    DMO_MEDIA_TYPE b;
    ASSERT_EQ(MoCopyMediaType(&b, &a), S_OK);
    EXPECT_NE(b.pbFormat, a.pbFormat);
    EXPECT_EQ(std::memcmp(b.pbFormat, a.pbFormat, 18), 0);
    EXPECT_EQ(b.majortype, MEDIATYPE_Audio);
    // One reference each for the test, a and b: a copy must take its own.
    EXPECT_EQ(unknown.refs, 3);

    DMO_MEDIA_TYPE* c = nullptr;
    ASSERT_EQ(MoDuplicateMediaType(&c, &b), S_OK);
    EXPECT_EQ(unknown.refs, 4);
    // The releases of c, b and a bring the count from 4 back to the test's own 1.
    EXPECT_EQ(MoDeleteMediaType(c), S_OK);
    EXPECT_EQ(MoFreeMediaType(&b), S_OK);
    EXPECT_EQ(MoFreeMediaType(&a), S_OK);
    EXPECT_EQ(unknown.refs, 1);
    EXPECT_EQ(a.pbFormat, nullptr);
    EXPECT_EQ(a.cbFormat, 0u);

    DMO_MEDIA_TYPE* d = nullptr;
    ASSERT_EQ(MoCreateMediaType(&d, 0), S_OK);
    EXPECT_EQ(d->pbFormat, nullptr);
    EXPECT_EQ(MoDeleteMediaType(d), S_OK);
    EXPECT_EQ(MoInitMediaType(nullptr, 4), E_POINTER);
    EXPECT_EQ(MoCopyMediaType(&a, nullptr), E_POINTER);
}

TEST(Platform, CriticalSectionIsRecursiveAndExcludes) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    // A lock that is not recursive would hang here. Each entry needs its own leave, or the threads
    // below would wait forever.
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);

    LONG volatile counter = 0;
    int64_t plain = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                // Done outside the section, so this total relies on the interlocked call alone,
                // while plain relies on the section alone.
                InterlockedIncrement(&counter);
                EnterCriticalSection(&section);
                ++plain;
                LeaveCriticalSection(&section);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
    EXPECT_EQ(plain, 80000);
    EXPECT_EQ(InterlockedDecrement(&counter), 79999);
    // Decrement returns the new value but ExchangeAdd the one before adding, so both give 79999.
    EXPECT_EQ(InterlockedExchangeAdd(&counter, 1), 79999);
    DeleteCriticalSection(&section);
}

TEST(Platform, LastErrorIsPerThread) {
    SetLastError(5);
    std::thread other([] {
        // A new thread starts at 0, not at the 5 set by its creator.
        EXPECT_EQ(GetLastError(), 0u);
        SetLastError(6);
    });
    other.join();
    EXPECT_EQ(GetLastError(), 5u);
}

TEST(Platform, DebugOutputGoesWhereTheVariableSays) {
    const fs::path path =
        fs::temp_directory_path() / ("vellaac_platform_dbg_" + std::to_string(::getpid()));
    // A file left by an earlier run with the same process id would upset both the existence check
    // and the line count.
    fs::remove(path);
    ::unsetenv("VELLAAC_DEBUG_OUTPUT");
    OutputDebugStringA("dropped\n");
    EXPECT_FALSE(fs::exists(path));

    ::setenv("VELLAAC_DEBUG_OUTPUT", path.c_str(), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            const std::string line =
                "thread " + std::to_string(t) + " " + std::string(200, 'x') + "\n";
            for (int i = 0; i < 200; ++i) OutputDebugStringA(line.c_str());
        });
    }
    for (std::thread& t : threads) t.join();
    // Null must add no line, or the count of 4 * 200 = 800 would be off.
    OutputDebugStringA(nullptr);
    ::unsetenv("VELLAAC_DEBUG_OUTPUT");

    std::ifstream in(path);
    int count = 0;
    for (std::string line; std::getline(in, line); ++count) {
        // "thread " is 7 characters, plus a digit, a space and 200 x's: 209 without the newline.
        // Writes that interleaved would give other lengths.
        ASSERT_EQ(line.size(), 209u) << line;
    }
    EXPECT_EQ(count, 800);
    fs::remove(path);
}

TEST(Platform, TaskMemory) {
    void* p = CoTaskMemAlloc(100);
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, 100);
    CoTaskMemFree(p);
    CoTaskMemFree(nullptr);
}

}  // namespace
#endif
