// Composes bitstreams for the unit tests: the bit writer and codeword lookup
// of tests/code_writer.h, and put_code, which fails the test on a value
// missing from its book.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/code_writer.h"

// Appends the codeword of value in book; a value missing from the book fails
// the test.
inline void put_code(BitWriter& w, int book, int32_t value) {
    const HuffmanCode c = find_code(book, value);
    ASSERT_GT(c.length, 0) << "value 0x" << std::hex << value << " not in book " << std::dec
                           << book;
    w.put(c.code, c.length);
}
