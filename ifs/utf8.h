#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One character of UTF-8 text: its code point and its length in bytes.
struct Utf8Char {
  std::uint32_t code = 0;
  std::size_t length = 0;  // 0: the bytes at that place are no well-formed character
};

// The character at byte `at` of `text`: 1 byte for ASCII, 2 to 4 for a
// well-formed sequence (no overlong form, no surrogate, at most U+10FFFF);
// length 0 for anything else, a lone byte of a broken sequence.
Utf8Char utf8At(const std::string& text, std::size_t at);

// `code` appended to `out` as UTF-8.
void appendUtf8(std::string& out, std::uint32_t code);
