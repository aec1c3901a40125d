/*
 * Feeds text to its readers one character at a time. The word and space functions go through
 * peekChar, which calls refill when the chunk is used up, so a word may span two chunks. A source
 * without a file, from textSource or standard input, ends with its first chunk.
 */
#include "ifs/textfile.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "ifs/readfile.h"

namespace {

constexpr std::size_t chunkSize = 1 << 16;

void skipByteOrderMark(TextSource& in) {
  // The peek loads the first chunk, so that there is something to compare. Moving `at` directly
  // leaves the mark out of `taken`.
  if (peekChar(in) != -1 && in.chunk.compare(in.at, 3, "\xEF\xBB\xBF") == 0) in.at += 3;
}

// Standard input's text, or why it could not be read.
struct HeldInput {
  std::string text;
  std::string error;
};

const HeldInput& standardInput() {
  static std::once_flag once;
  static HeldInput held;
  std::call_once(once, [] {
    std::string chunk(chunkSize, '\0');
    for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), stdin)) > 0;) held.text.append(chunk, 0, got);
    if (std::ferror(stdin)) held.error = std::string("cannot read: ") + std::strerror(errno);
  });
  return held;
}

}  // namespace

TextSource textSource(std::string text) {
  TextSource in;
  in.chunk = std::move(text);
  skipByteOrderMark(in);
  return in;
}

std::optional<std::string> openTextFile(TextSource& in, const std::string& path) {
  if (path == "-") {
    const HeldInput& held = standardInput();
    if (!held.error.empty()) return held.error;
    in = textSource(held.text);
    return std::nullopt;
  }
  in = TextSource{};
  if (auto why = openRegularFile(in.file, path, "cannot open")) return why;
  // This makes the first read; if it fails, the reason is left in in.error, not returned.
  skipByteOrderMark(in);
  return std::nullopt;
}

bool refill(TextSource& in) {
  if (!in.file || !in.error.empty()) return false;
  in.chunk.resize(chunkSize);
  in.chunk.resize(std::fread(in.chunk.data(), 1, chunkSize, in.file.get()));
  in.at = 0;
  // Bytes that arrive before a failure are handed out first; the error is recorded by a read that
  // brings none.
  if (in.chunk.empty() && std::ferror(in.file.get())) {
    in.error = std::string("cannot read: ") + std::strerror(errno);
  }
  return !in.chunk.empty();
}

void skipSpace(TextSource& in) {
  while (isSpace(peekChar(in))) takeChar(in);
}

std::string takeWord(TextSource& in) {
  std::string word;
  takeWordStart(in, word, std::string::npos);
  return word;
}

std::uint64_t takeWordStart(TextSource& in, std::string& start, std::size_t keep) {
  start.clear();
  std::uint64_t length = 0;
  // Characters past `keep` are still taken and counted: "abcdef" with keep 4 gives "abcd" and 6.
  for (int ch; (ch = peekChar(in)) != -1 && !isSpace(ch); takeChar(in), ++length) {
    if (start.size() < keep) start += static_cast<char>(ch);
  }
  return length;
}
