// Media Foundation's attribute stores, media types, samples and memory
// buffers as a host and the media object use them: the same expectations
// hold for the Linux stand-ins and for the platform's own objects (the test
// runs on both).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com_runtime.h"
#include "platform/mf_types.h"
#include "tests/com_ref.h"

namespace {

using vellaac::test::Ref;

// Any keys will do: {11111111-2222-3333-4444-55555555555N}.
GUID key(uint8_t n) {
    return {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, n}};
}

class MfObjects : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK); }
    void TearDown() override { MFShutdown(); }
};

// Each kind of value comes back as it went in, under its own type only.
TEST_F(MfObjects, TypedValues) {
    Ref<IMFAttributes> attributes;
    ASSERT_EQ(MFCreateAttributes(attributes.out(), 4), S_OK);
    const GUID guid_value = key(99);
    const uint8_t blob[] = {1, 2, 3, 4, 5};
    const WCHAR text[] = {'a', 'b', 'c', 0};
    ASSERT_EQ(attributes->SetUINT32(key(1), 7), S_OK);
    ASSERT_EQ(attributes->SetUINT64(key(2), 1ull << 40), S_OK);
    ASSERT_EQ(attributes->SetDouble(key(3), 0.5), S_OK);
    ASSERT_EQ(attributes->SetGUID(key(4), guid_value), S_OK);
    ASSERT_EQ(attributes->SetString(key(5), text), S_OK);
    ASSERT_EQ(attributes->SetBlob(key(6), blob, sizeof blob), S_OK);
    UINT32 count = 0;
    ASSERT_EQ(attributes->GetCount(&count), S_OK);
    EXPECT_EQ(count, 6u);

    const MF_ATTRIBUTE_TYPE types[] = {MF_ATTRIBUTE_UINT32, MF_ATTRIBUTE_UINT64,
                                       MF_ATTRIBUTE_DOUBLE, MF_ATTRIBUTE_GUID,
                                       MF_ATTRIBUTE_STRING, MF_ATTRIBUTE_BLOB};
    for (uint8_t i = 0; i < 6; ++i) {
        MF_ATTRIBUTE_TYPE type{};
        ASSERT_EQ(attributes->GetItemType(key(i + 1), &type), S_OK);
        EXPECT_EQ(type, types[i]);
    }
    UINT32 u32 = 0;
    UINT64 u64 = 0;
    double real = 0;
    GUID guid{};
    EXPECT_EQ(attributes->GetUINT32(key(1), &u32), S_OK);
    EXPECT_EQ(u32, 7u);
    EXPECT_EQ(attributes->GetUINT64(key(2), &u64), S_OK);
    EXPECT_EQ(u64, 1ull << 40);
    EXPECT_EQ(attributes->GetDouble(key(3), &real), S_OK);
    EXPECT_EQ(real, 0.5);
    EXPECT_EQ(attributes->GetGUID(key(4), &guid), S_OK);
    EXPECT_TRUE(guid == guid_value);
    UINT32 length = 0;
    EXPECT_EQ(attributes->GetStringLength(key(5), &length), S_OK);
    EXPECT_EQ(length, 3u);
    WCHAR read_text[4] = {};
    EXPECT_EQ(attributes->GetString(key(5), read_text, 4, &length), S_OK);
    EXPECT_EQ(std::memcmp(read_text, text, sizeof text), 0);
    EXPECT_TRUE(FAILED(attributes->GetString(key(5), read_text, 3, &length)));
    UINT32 size = 0;
    EXPECT_EQ(attributes->GetBlobSize(key(6), &size), S_OK);
    EXPECT_EQ(size, sizeof blob);
    uint8_t read_blob[5] = {};
    EXPECT_EQ(attributes->GetBlob(key(6), read_blob, sizeof read_blob, &size), S_OK);
    EXPECT_EQ(std::memcmp(read_blob, blob, sizeof blob), 0);
    EXPECT_TRUE(FAILED(attributes->GetBlob(key(6), read_blob, 4, &size)));
    UINT8* allocated = nullptr;
    EXPECT_EQ(attributes->GetAllocatedBlob(key(6), &allocated, &size), S_OK);
    ASSERT_NE(allocated, nullptr);
    EXPECT_EQ(std::memcmp(allocated, blob, sizeof blob), 0);
    CoTaskMemFree(allocated);

    // The wrong type, and a key never set.
    EXPECT_EQ(attributes->GetUINT32(key(2), &u32), MF_E_INVALIDTYPE);
    EXPECT_EQ(attributes->GetGUID(key(1), &guid), MF_E_INVALIDTYPE);
    EXPECT_EQ(attributes->GetBlobSize(key(5), &size), MF_E_INVALIDTYPE);
    EXPECT_EQ(attributes->GetUINT32(key(50), &u32), MF_E_ATTRIBUTENOTFOUND);
    // A value set again takes the new type.
    ASSERT_EQ(attributes->SetUINT32(key(2), 9), S_OK);
    EXPECT_EQ(attributes->GetUINT32(key(2), &u32), S_OK);
    EXPECT_EQ(u32, 9u);
    ASSERT_EQ(attributes->DeleteItem(key(1)), S_OK);
    EXPECT_EQ(attributes->GetUINT32(key(1), &u32), MF_E_ATTRIBUTENOTFOUND);
    ASSERT_EQ(attributes->GetCount(&count), S_OK);
    EXPECT_EQ(count, 5u);
}

// A copy holds the same items and compares equal; a media type compares its
// major type, subtype and other items apart (the user data is kept alike
// here: Wine's objects do not flag a difference in it as documented).
TEST_F(MfObjects, CopiesAndComparisons) {
    Ref<IMFMediaType> type;
    ASSERT_EQ(MFCreateMediaType(type.out()), S_OK);
    const uint8_t user_data[] = {1, 0, 0xFE, 0};
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
    type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, 2);
    type->SetBlob(MF_MT_USER_DATA, user_data, sizeof user_data);
    Ref<IMFMediaType> copy;
    ASSERT_EQ(MFCreateMediaType(copy.out()), S_OK);
    copy->SetUINT32(key(1), 1);  // replaced by the copy
    ASSERT_EQ(type->CopyAllItems(copy.get()), S_OK);
    BOOL same = FALSE;
    EXPECT_EQ(type->Compare(copy.get(), MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same), S_OK);
    EXPECT_TRUE(same);
    DWORD flags = 0;
    EXPECT_EQ(type->IsEqual(copy.get(), &flags), S_OK);
    GUID major{};
    EXPECT_EQ(copy->GetMajorType(&major), S_OK);
    EXPECT_TRUE(major == MFMediaType_Audio);

    copy->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, 1);
    EXPECT_EQ(type->IsEqual(copy.get(), &flags), S_FALSE);
    EXPECT_EQ(flags, DWORD{MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_TYPES |
                           MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA});
    EXPECT_EQ(type->Compare(copy.get(), MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same), S_OK);
    EXPECT_FALSE(same);
    copy->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    EXPECT_EQ(type->IsEqual(copy.get(), &flags), S_FALSE);
    EXPECT_EQ(flags, DWORD{MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA});
}

// Samples: no time until one is set; buffers of a sample joined into one;
// a buffer's length kept within its size.
TEST_F(MfObjects, SamplesAndBuffers) {
    Ref<IMFSample> sample;
    ASSERT_EQ(MFCreateSample(sample.out()), S_OK);
    LONGLONG time = 0;
    EXPECT_EQ(sample->GetSampleTime(&time), MF_E_NO_SAMPLE_TIMESTAMP);
    EXPECT_EQ(sample->GetSampleDuration(&time), MF_E_NO_SAMPLE_DURATION);
    ASSERT_EQ(sample->SetSampleTime(1234), S_OK);
    EXPECT_EQ(sample->GetSampleTime(&time), S_OK);
    EXPECT_EQ(time, 1234);

    const std::vector<std::vector<uint8_t>> parts = {{1, 2, 3}, {4, 5}};
    for (const auto& part : parts) {
        Ref<IMFMediaBuffer> buffer;
        ASSERT_EQ(MFCreateMemoryBuffer(8, buffer.out()), S_OK);
        DWORD max_length = 0;
        DWORD current = 99;
        BYTE* data = nullptr;
        ASSERT_EQ(buffer->Lock(&data, &max_length, &current), S_OK);
        EXPECT_EQ(max_length, 8u);
        EXPECT_EQ(current, 0u);
        std::memcpy(data, part.data(), part.size());
        buffer->Unlock();
        EXPECT_EQ(buffer->SetCurrentLength(9), E_INVALIDARG);
        ASSERT_EQ(buffer->SetCurrentLength(static_cast<DWORD>(part.size())), S_OK);
        ASSERT_EQ(sample->AddBuffer(buffer.get()), S_OK);
    }
    DWORD total = 0;
    EXPECT_EQ(sample->GetTotalLength(&total), S_OK);
    EXPECT_EQ(total, 5u);
    Ref<IMFMediaBuffer> joined;
    ASSERT_EQ(sample->ConvertToContiguousBuffer(joined.out()), S_OK);
    DWORD count = 0;
    EXPECT_EQ(sample->GetBufferCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    BYTE* data = nullptr;
    DWORD length = 0;
    ASSERT_EQ(joined->Lock(&data, nullptr, &length), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(data, data + length), std::vector<uint8_t>({1, 2, 3, 4, 5}));
    joined->Unlock();
    // One buffer is handed out as it is.
    Ref<IMFMediaBuffer> again;
    ASSERT_EQ(sample->ConvertToContiguousBuffer(again.out()), S_OK);
    EXPECT_EQ(again.get(), joined.get());
}

}  // namespace
