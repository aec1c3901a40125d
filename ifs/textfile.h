#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "ifs/readfile.h"

// A text read one character at a time, from a file a chunk at a time or from
// memory, counting its lines. A UTF-8 byte order mark at its start is skipped.
// It holds one chunk of the file, never the whole of it.
struct TextSource {
  ReadFile file{nullptr, &std::fclose};
  std::string chunk;        // read and not yet taken from `at` on
  std::size_t at = 0;
  std::uint64_t taken = 0;  // characters taken so far
  long line = 1;            // the line the next character is on
  std::string error;        // why the file could not be read to its end; empty if it could
};

// The text in memory, as a source.
TextSource textSource(std::string text);

// Opens a regular file as `in`. Returns why it cannot (openRegularFile's
// reasons, "cannot open: ..." for the system's). "-" is standard input: read
// whole the first time and kept, so that every later reader of it (the
// warnings, the keyframes' names) sees the same text.
std::optional<std::string> openTextFile(TextSource& in, const std::string& path);

// Reads the next chunk of the file; false at its end, or when it cannot be read.
bool refill(TextSource& in);

// The next character as an unsigned char, or -1 at the end.
inline int peekChar(TextSource& in) {
  if (in.at == in.chunk.size() && !refill(in)) return -1;
  return static_cast<unsigned char>(in.chunk[in.at]);
}

inline void takeChar(TextSource& in) {
  if (in.chunk[in.at] == '\n') ++in.line;
  ++in.at;
  ++in.taken;
}

// White space as the C locale has it: blank, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool isSpace(int ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// Takes white space up to the next other character or the end.
void skipSpace(TextSource& in);

// Takes characters up to the next white space or the end, and returns them.
std::string takeWord(TextSource& in);

// Takes a word as takeWord does, keeping only its first `keep` characters in
// `start`, so that a word of any length costs no memory; returns its length.
std::uint64_t takeWordStart(TextSource& in, std::string& start, std::size_t keep);
