#include "ifs/params.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "ifs/number.h"
#include "ifs/textfile.h"

namespace {

// As much of an ignored word as a message shows (inQuotes).
constexpr std::size_t shownAfter = 40;

// A tag is judged by its leading sign and digits, as atoi reads it: "0", "0.7"
// and words are zero (the bounds), "1.5", "5e-1" and "-3" are not (a map).
bool tagIsZero(const std::string& token) {
  std::size_t i = 0;
  if (token[0] == '+' || token[0] == '-') i = 1;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    if (token[i] != '0') return false;
  }
  return true;
}

// Drops the rest of the current line; its line feed is white space to the next token.
void skipLine(TextSource& in) {
  for (int ch; (ch = peekChar(in)) != -1 && ch != '\n';) takeChar(in);
}

std::string plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Reads the parameter file from `in`; all that the refusals say is worked out here.
struct Reader {
  TextSource& in;
  const std::string& path;
  ParamList& list;
  ReadNotes& seen;
  long lastLine = 1;         // where the last word or number read is
  std::string pending;       // the rest of a word that cut a map short: the next token
  long pendingLine = 0;
  bool tagCutMap = false;    // the token just read is that rest

  FileError refuse(long line, std::string reason) const { return {path, std::move(reason), line}; }

  // Reads up to n numbers the way "%lg" does. It stops at the first text that
  // is not a number; the rest of that word is read next as a token, so a "#"
  // there starts a comment.
  std::optional<FileError> readNumbers(Entry& entry, double* out, int n, const std::string& what) {
    std::string text;
    for (entry.numbers = 0; entry.numbers < n; ++entry.numbers) {
      skipSpace(in);
      const long line = in.line;
      const Scanned got = scanNumber(in, out[entry.numbers], text);
      if (got == Scanned::end) return std::nullopt;
      lastLine = line;
      if (got == Scanned::notNumber) {
        const std::string rest = takeWord(in);
        entry.stop = text + rest;
        entry.stopLine = line;
        if (!rest.empty()) {
          pending = rest;
          pendingLine = line;
        }
        return std::nullopt;
      }
      entry.lastLine = line;
      if (!std::isfinite(out[entry.numbers])) {
        return refuse(line, "not a finite number in " + what + ": " + inQuotes(text));
      }
    }
    return std::nullopt;
  }

  // The next token and its line; false at the end of the file.
  bool nextToken(std::string& token, long& line) {
    tagCutMap = !pending.empty();
    if (tagCutMap) {
      token = std::move(pending);
      pending.clear();
      line = pendingLine;
      return true;
    }
    skipSpace(in);
    if (peekChar(in) == -1) return false;
    line = lastLine = in.line;
    token = takeWord(in);
    return true;
  }

  std::optional<FileError> read() {
    std::string token;
    long line = 0;
    for (;;) {
      if (!nextToken(token, line)) {
        if (!in.error.empty()) return refuse(in.line, in.error);
        return refuse(lastLine, "no bounds entry: the file ends after " +
                                    plural(list.count, "map", "maps"));
      }
      if (token[0] == '#') {
        skipLine(in);
        continue;
      }
      Entry entry{line, token, 0, line, "", 0};
      if (tagIsZero(token)) return readBounds(entry);
      if (list.count == maxMaps) {
        return refuse(line, "more than 10 maps: an 11th begins with " + inQuotes(token));
      }
      // Fields an entry cut short does not reach stay 0; the entry still counts.
      double v[7] = {};
      const std::string what = "map " + std::to_string(list.count + 1);
      if (auto error = readNumbers(entry, v, 7, what)) return error;
      list.params[list.count++] = Param{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
      seen.maps.push_back(std::move(entry));
    }
  }

  std::optional<FileError> readBounds(Entry& entry) {
    // Bounds are given y before x: y-low, x-low, y-high, x-high.
    double bounds[4];
    if (auto error = readNumbers(entry, bounds, 4, "the bounds entry")) return error;
    if (entry.numbers < 4) {
      const bool ended = entry.stop.empty();
      std::string reason = "bounds entry has " + std::to_string(entry.numbers) + " of its 4 numbers: " +
                           (ended ? "the file ends" : inQuotes(entry.stop) + " is not a number");
      const long at = ended ? lastLine : entry.stopLine;
      if (at != entry.line) reason += " (the entry began at line " + std::to_string(entry.line) + ")";
      return refuse(at, reason);
    }
    list.ybnd[0] = bounds[0];
    list.xbnd[0] = bounds[1];
    list.ybnd[1] = bounds[2];
    list.xbnd[1] = bounds[3];
    seen.bounds = entry;
    // The renderer draws with the first two maps.
    if (list.count < 2) {
      std::string reason = "fewer than 2 maps: the bounds entry began at line " +
                           std::to_string(entry.line) + " with the word " + inQuotes(entry.tag);
      if (tagCutMap) {
        reason += ", which cut map " + std::to_string(list.count) + " short after " +
                  plural(seen.maps.back().numbers, "number", "numbers");
      }
      return refuse(entry.line, reason);
    }
    return std::nullopt;  // the bounds end the file
  }

  // For the checker: the first word past the bounds that is not a comment.
  void lookPastBounds() {
    for (std::string token; skipSpace(in), peekChar(in) != -1;) {
      const long line = in.line;
      const std::uint64_t size = takeWordStart(in, token, shownAfter);
      if (token[0] != '#') {
        seen.after = token;
        seen.afterSize = size;
        seen.afterLine = line;
        return;
      }
      skipLine(in);
    }
  }
};

std::optional<FileError> readFrom(ParamList& list, TextSource& in, const std::string& path,
                                  ReadNotes* notes) {
  ReadNotes unused;
  ReadNotes& seen = notes ? *notes : unused;
  seen = ReadNotes{};
  list.params = {};
  list.count = 0;
  Reader reader{in, path, list, seen, 1, {}, 0, false};
  try {
    if (auto error = reader.read()) return error;
    if (notes) reader.lookPastBounds();
  } catch (const std::bad_alloc&) {
    // A word longer than memory allows.
    return reader.refuse(in.line, "out of memory");
  }
  return std::nullopt;
}

}  // namespace

ParamList newParamList() { return ParamList{}; }

std::optional<FileError> parseParamList(ParamList& list, const std::string& text,
                                        const std::string& path, ReadNotes* notes) {
  TextSource in = textSource(text);
  return readFrom(list, in, path, notes);
}

std::optional<FileError> readParamList(ParamList& list, const std::string& path,
                                       ReadNotes* notes) {
  if (notes) *notes = ReadNotes{};
  TextSource in;
  if (auto reason = openTextFile(in, path)) return FileError{path, std::move(*reason)};
  return readFrom(list, in, path, notes);
}

std::string inQuotes(const std::string& word, std::size_t shown) {
  std::string out = "'";
  for (std::size_t i = 0; i < word.size() && i < shown; ++i) {
    const unsigned char ch = static_cast<unsigned char>(word[i]);
    if (ch >= 0x20 && ch < 0x7F) {
      out += static_cast<char>(ch);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      out += hex;
    }
  }
  out += "'";
  if (word.size() > shown) out += " (" + std::to_string(word.size()) + " characters)";
  return out;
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
