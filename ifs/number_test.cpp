#include "ifs/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

// What glibc's "%lg" makes of `text`: the conversion's result, the value,
// and how many characters it took from the stream, found by reading the text
// as a stream (fscanf and ftell); sscanf with %n must agree where it converts.
struct Outcome {
  int result = 0;  // 1 converted, 0 not a number, EOF only white space
  double value = 0;
  long taken = 0;
};

Outcome glibc(const std::string& text) {
  Outcome o;
  std::FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  EXPECT_NE(stream, nullptr);
  o.result = std::fscanf(stream, "%lg", &o.value);
  o.taken = std::ftell(stream);
  std::fclose(stream);
  double value = 0;
  int count = -1;
  const int result = std::sscanf(text.c_str(), "%lg%n", &value, &count);
  EXPECT_EQ(result, o.result == 1 ? 1 : result);
  if (o.result == 1) {
    EXPECT_EQ(count, o.taken);
    EXPECT_EQ(std::memcmp(&value, &o.value, sizeof value), 0);
  }
  return o;
}

Outcome ours(const std::string& text) {
  Outcome o;
  TextSource in = textSource(text);
  std::string taken;
  const Scanned got = scanNumber(in, o.value, taken);
  o.result = got == Scanned::number ? 1 : got == Scanned::notNumber ? 0 : EOF;
  o.taken = static_cast<long>(in.taken);
  if (got != Scanned::number) o.value = 0;
  EXPECT_EQ(taken, text.substr(o.taken - taken.size(), taken.size()));  // what it took, after the white space
  return o;
}

void expectSame(const std::string& text) {
  SCOPED_TRACE("'" + text + "'");
  const Outcome want = glibc(text), got = ours(text);
  EXPECT_EQ(got.result, want.result);
  EXPECT_EQ(got.taken, want.taken);
  if (want.result == 1) {
    EXPECT_EQ(std::memcmp(&got.value, &want.value, sizeof got.value), 0)
        << got.value << " != " << want.value;
  }
}

// Malformed prefixes above all: where %lg takes characters and then fails,
// or converts less than it took, the rest of the file is read from there.
TEST(ScanNumber, TakesWhatGlibcsLgTakes) {
  const char* const cases[] = {
      "-", "- ", "+", "+ 1", ".", ". ", "-.", "-.e5", "..5", "+-1", "-x", "0x", "0x ", "0X", "-0x",
      "0xg", "0xp3", "0x.", "0x.p1", "0x1p", "0x1p+", "0x1p-x", "0x1e+3", "0x1p3.5", "0x1.8p1",
      "0X1P-3", "0x1.g", "0xAbC", "00x12", "1e", "1e ", "1E", "1e+", "1e+ ", "1e-x", "1ee", "1e5e5", "1e5-3", "1e+-5",
      "1.e5", "1.5.3", "1.5e3.2", "0e", "e5", "5e-1", "0.6o6218", "0,606218", "1e999", "-1e999",
      "1e-400", "12345678901234567890123", "-0", "+.5", "i", "in", "inx", "inf", "INF", "-inf",
      "infx", "infi", "infin", "infinx", "infinit", "infinity", "iNfInItY7", "n", "na", "nax", "nan",
      "NaN", "+nan", "-nan", "nan(12)", "\xE2\x88\x92" "1", "  \t\n 2.5", "", "   ", "#1", "0.5#",
      "1#2", "\x01" "2", "\0" "1",
  };
  for (const char* text : cases) expectSame(text);
  expectSame(std::string("1\0" "5", 3));
}

// The same over many short texts made of the characters numbers are made of.
TEST(ScanNumber, AgreesWithGlibcOnEveryShortMixOfNumberCharacters) {
  const std::string alphabet = "0123456789+-.eEpPxXiInNfFaAtTyY #,\n";
  std::mt19937 pick(12);
  for (int i = 0; i < 30000; ++i) {
    std::string text(1 + pick() % 9, ' ');
    for (char& ch : text) ch = alphabet[pick() % alphabet.size()];
    expectSame(text);
    if (HasFailure()) return;
  }
}

}  // namespace
