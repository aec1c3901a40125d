/*
 * Shortens long names and escapes control characters for messages; the two functions are
 * independent, and shownName escapes nothing.
 */
#include "ifs/shownname.h"

namespace {

constexpr const char* cutMark = "[...]";

// A UTF-8 continuation byte: not a place to cut.
bool continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string shownText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 characters whole.
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
    } else {
      static const char digits[] = "0123456789ABCDEF";
      shown += {'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
    }
  }
  return shown;
}

std::string shownName(const std::string& name) {
  if (name.size() <= shownNameBytes) return name;
  // (160 - 5) / 2 gives 77 bytes a side, so the result is at most 77 + 5 + 77 = 159; the loops
  // below can only shorten a side.
  const std::size_t half = (shownNameBytes - std::char_traits<char>::length(cutMark)) / 2;
  std::size_t head = half;
  while (head > 0 && continues(name[head])) --head;
  std::size_t tail = name.size() - half;
  while (tail < name.size() && continues(name[tail])) ++tail;
  return name.substr(0, head) + cutMark + name.substr(tail);
}
