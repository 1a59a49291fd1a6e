// The tests' media buffer and the host's answer null arguments and lengths
// beyond their capacity the same way, as COM's convention has it: a media
// object written against one must meet the same answers from the other.
#include "tests/media_buffer.h"

#include <gtest/gtest.h>

#include "platform/media_object.h"
#include "tools/host/media_buffer.h"

namespace {

// Runs the same four checks against both buffer classes, one instantiation per class. Each test
// gets a fresh 16-byte buffer from the fixture and calls it through an IMediaBuffer reference, so
// only the interface's answers are compared, not the classes' own helpers.
template <typename Buffer>
class MediaBufferConvention : public ::testing::Test {
  protected:
    Buffer buffer_{16};
};

using Buffers = ::testing::Types<vellaac::test::TestBuffer, vellaac::HostMediaBuffer>;
TYPED_TEST_SUITE(MediaBufferConvention, Buffers);

TYPED_TEST(MediaBufferConvention, RefusesNullArgumentsWithEPointer) {
    // The base class depends on the template parameter, so the member is found only through
    // this->.
    IMediaBuffer& buffer = this->buffer_;
    EXPECT_EQ(buffer.QueryInterface(IID_IMediaBuffer, nullptr), E_POINTER);
    EXPECT_EQ(buffer.GetMaxLength(nullptr), E_POINTER);
    EXPECT_EQ(buffer.GetBufferAndLength(nullptr, nullptr), E_POINTER);
}

TYPED_TEST(MediaBufferConvention, GivesTheBufferOrTheLengthAlone) {
    IMediaBuffer& buffer = this->buffer_;
    // 5 differs from both the initial 0 in length and the capacity of 16, so neither can pass for
    // it.
    ASSERT_EQ(buffer.SetLength(5), S_OK);
    BYTE* data = nullptr;
    DWORD length = 0;
    EXPECT_EQ(buffer.GetBufferAndLength(&data, nullptr), S_OK);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(buffer.GetBufferAndLength(nullptr, &length), S_OK);
    EXPECT_EQ(length, 5u);
}

TYPED_TEST(MediaBufferConvention, RefusesALengthBeyondItsCapacity) {
    IMediaBuffer& buffer = this->buffer_;
    ASSERT_EQ(buffer.SetLength(16), S_OK);
    EXPECT_EQ(buffer.SetLength(17), E_INVALIDARG);
    DWORD length = 0;
    DWORD max_length = 0;
    EXPECT_EQ(buffer.GetBufferAndLength(nullptr, &length), S_OK);
    EXPECT_EQ(buffer.GetMaxLength(&max_length), S_OK);
    // The refused 17 must leave the earlier 16 in force.
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(max_length, 16u);
}

TYPED_TEST(MediaBufferConvention, AnswersOnlyItsOwnInterfaces) {
    IMediaBuffer& buffer = this->buffer_;
    // Starts non-null, so the null check below proves that the failed query cleared it.
    void* object = &buffer;
    EXPECT_EQ(buffer.QueryInterface(IID_IMediaObject, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(buffer.QueryInterface(IID_IMediaBuffer, &object), S_OK);
    EXPECT_EQ(object, static_cast<void*>(&buffer));
    // Gives back the reference that the successful query took.
    buffer.Release();
}

}  // namespace
