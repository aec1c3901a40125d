#include "ifs/params.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "ifs/textfile.h"

namespace {

// The reader's place in the text. Tokens are separated by white space of any
// kind; line ends matter only to comments.
struct Cursor {
  const std::string& text;
  std::size_t pos = 0;
};

bool isSpace(char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; }

// The next token, of any length; empty at the end of the text.
std::string_view nextToken(Cursor& in) {
  while (in.pos < in.text.size() && isSpace(in.text[in.pos])) ++in.pos;
  const std::size_t start = in.pos;
  while (in.pos < in.text.size() && !isSpace(in.text[in.pos])) ++in.pos;
  return std::string_view(in.text).substr(start, in.pos - start);
}

// Drops the rest of the current line; its line feed is white space to the next token.
void skipLine(Cursor& in) {
  in.pos = std::min(in.text.find('\n', in.pos), in.text.size());
}

// A tag is judged by its leading sign and digits, as atoi reads it: "0", "0.7"
// and words are zero (the bounds), "1.5", "5e-1" and "-3" are not (a map).
bool tagIsZero(std::string_view token) {
  std::size_t i = 0;
  if (token[0] == '+' || token[0] == '-') i = 1;
  for (; i < token.size() && std::isdigit(static_cast<unsigned char>(token[i])); ++i) {
    if (token[i] != '0') return false;
  }
  return true;
}

// Reads up to n numbers the way "%lg" does and returns how many it read. It
// stops at the first text that is not a number and leaves that text unread,
// so a "#" there is next read as a token and starts a comment.
int readNumbers(Cursor& in, double* out, int n) {
  for (int i = 0; i < n; ++i) {
    const char* start = in.text.c_str() + in.pos;
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    if (end == start) return i;
    out[i] = value;
    in.pos += static_cast<std::size_t>(end - start);
  }
  return n;
}

bool allFinite(const double* values, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

}  // namespace

ParamList newParamList() { return ParamList{}; }

std::optional<FileError> parseParamList(ParamList& list, const std::string& text,
                                        const std::string& path) {
  auto refuse = [&](std::string reason) { return FileError{path, std::move(reason)}; };
  list.params = {};
  list.count = 0;
  Cursor in{text};
  for (;;) {
    const std::string_view token = nextToken(in);
    if (token.empty()) return refuse("no bounds entry");
    if (token[0] == '#') {
      skipLine(in);
      continue;
    }
    if (tagIsZero(token)) {
      // Bounds are given y before x: y-low, x-low, y-high, x-high.
      double bounds[4];
      const int got = readNumbers(in, bounds, 4);
      if (!allFinite(bounds, got)) return refuse("not a finite number in the bounds entry");
      if (got < 4) return refuse("bounds entry has fewer than four numbers");
      list.ybnd[0] = bounds[0];
      list.xbnd[0] = bounds[1];
      list.ybnd[1] = bounds[2];
      list.xbnd[1] = bounds[3];
      break;  // the bounds end the file
    }
    if (list.count == maxMaps) return refuse("more than 10 maps");
    // Fields an entry cut short does not reach stay 0; the entry still counts.
    double v[7] = {};
    const int got = readNumbers(in, v, 7);
    if (!allFinite(v, got)) {
      return refuse("not a finite number in map " + std::to_string(list.count + 1));
    }
    list.params[list.count++] = Param{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
  }
  // The renderer draws with the first two maps.
  if (list.count < 2) return refuse("fewer than 2 maps");
  return std::nullopt;
}

std::optional<FileError> readParamList(ParamList& list, const std::string& path) {
  std::string text;
  if (auto reason = readRegularFile(path, text)) return FileError{path, std::move(*reason)};
  return parseParamList(list, text, path);
}

void lerpParamList(ParamList& dst, const ParamList& A, const ParamList& B, double t) {
  // Two products and a sum, not A + (B - A)*t: at t = 0 this gives A exactly.
  const double s = 1.0 - t;
  auto blend = [s, t](double a, double b) { return a * s + b * t; };
  for (int i = 0; i < 2; ++i) {
    dst.xbnd[i] = blend(A.xbnd[i], B.xbnd[i]);
    dst.ybnd[i] = blend(A.ybnd[i], B.ybnd[i]);
  }
  for (int i = 0; i < A.count; ++i) {
    const Param& ppa = A.params[i];
    const Param& ppb = B.params[i];
    dst.params[i] = Param{blend(ppa.a, ppb.a), blend(ppa.b, ppb.b), blend(ppa.c, ppb.c),
                          blend(ppa.d, ppb.d), blend(ppa.e, ppb.e), blend(ppa.f, ppb.f),
                          blend(ppa.p, ppb.p)};
  }
}
