#include "ifs/params.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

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

constexpr bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// A whole decimal number as people write one: [+-] digits [. digits] [e [+-] digits].
bool isNumberText(const std::string& text) {
  std::size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
  const auto digits = [&text, &i] {
    const std::size_t from = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i - from;
  };
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

// Characters that pass for "-" or a space in a word processor or a web page, in UTF-8.
struct LookAlike {
  const char* bytes;
  const char* name;
  const char* instead;
};
const LookAlike lookAlikes[] = {
    {"\xE2\x88\x92", "U+2212 MINUS SIGN", "-"},
    {"\xE2\x80\x93", "U+2013 EN DASH", "-"},
    {"\xE2\x80\x94", "U+2014 EM DASH", "-"},
    {"\xE2\x80\x90", "U+2010 HYPHEN", "-"},
    {"\xE2\x80\x91", "U+2011 NON-BREAKING HYPHEN", "-"},
    {"\xE2\x80\x92", "U+2012 FIGURE DASH", "-"},
    {"\xEF\xBC\x8D", "U+FF0D FULLWIDTH HYPHEN-MINUS", "-"},
    {"\xC2\xA0", "U+00A0 NO-BREAK SPACE", "a space"},
    {"\xE2\x80\xAF", "U+202F NARROW NO-BREAK SPACE", "a space"},
    {"\xE2\x80\x87", "U+2007 FIGURE SPACE", "a space"},
    {"\xE2\x80\x89", "U+2009 THIN SPACE", "a space"},
    {"\xE3\x80\x80", "U+3000 IDEOGRAPHIC SPACE", "a space"},
};

// The first look-alike in `word`, or "".
std::string lookAlikeHint(const std::string& word) {
  const std::size_t at = word.find_first_of("\xC2\xE2\xE3\xEF");
  if (at == std::string::npos) return "";
  for (const LookAlike& l : lookAlikes) {
    if (word.compare(at, std::char_traits<char>::length(l.bytes), l.bytes) == 0) {
      return std::string("holds ") + l.name + ", not " + l.instead + ": type " + l.instead + " instead";
    }
  }
  return "";
}

// ";" and "//" begin comments elsewhere.
std::string commentHint(const std::string& word) {
  for (const char* mark : {";", "//"}) {
    if (word.rfind(mark, 0) == 0) return std::string("comments start with #, not ") + mark;
  }
  return "";
}

constexpr const char* mapLine = "a map line is its tag and 7 numbers, a b c d e f p";

// A comment mark of another language, or a look-alike: wrong in a tag as among numbers.
std::string markHint(const std::string& joined, const std::string& word) {
  if (std::string hint = commentHint(word); !hint.empty()) return inQuotes(word) + ": " + hint;
  if (std::string hint = lookAlikeHint(word); !hint.empty()) return inQuotes(joined + word) + " " + hint;
  return "";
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

  // A file refused for its shape (too few maps, no bounds, ...) most often
  // has a typo further up that shifted every entry after it: that typo is
  // said instead, when there is one.
  FileError refuseShape(long line, std::string reason) const {
    std::vector<const Entry*> entries;
    for (const Entry& map : seen.maps) entries.push_back(&map);
    if (seen.bounds.line > 0) entries.push_back(&seen.bounds);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = *entries[i];
      const Entry* next = i + 1 < entries.size() ? entries[i + 1] : nullptr;
      const bool isMap = i < seen.maps.size();
      const std::string what = isMap ? "map " + std::to_string(i + 1) : "bounds entry";
      if (const std::string hint = markHint("", e.tag); !hint.empty()) return refuse(e.line, hint);
      if (isMap && next && e.numbers == 7 && e.onTagLine < 7 && e.lastLine != e.line && next->line == e.lastLine) {
        return refuse(e.line, what + " has " + std::to_string(e.onTagLine) + " of its 7 numbers: " + mapLine);
      }
      if (isMap && next && e.onTagLine == 7 && next->line == e.line && isNumberText(next->tag)) {
        return refuse(e.line, what + " has " + std::to_string(8 + next->onTagLine) + " numbers: " + mapLine);
      }
      const int wanted = isMap ? 7 : 4;
      if (e.numbers < wanted && !e.stop.empty()) {
        const std::string hint = typoHint(e.joined, e.stop);
        if (!hint.empty()) {
          return refuse(e.stopLine, what + " has " + std::to_string(e.numbers) + " of its " +
                                        std::to_string(wanted) + " numbers: " + hint);
        }
      }
    }
    return refuse(line, std::move(reason));
  }

  // Reads up to n numbers the way "%lg" does. It stops at the first text that
  // is not a number; the rest of that word is read next as a token, so a "#"
  // there starts a comment.
  std::optional<FileError> readNumbers(Entry& entry, double* out, int n, const std::string& what) {
    std::string text, previous;
    for (entry.numbers = 0; entry.numbers < n; ++entry.numbers) {
      const std::uint64_t before = in.taken;
      skipSpace(in);
      const bool spaced = in.taken != before;
      const long line = in.line;
      previous = std::move(text);
      const Scanned got = scanNumber(in, out[entry.numbers], text);
      if (got == Scanned::end) return std::nullopt;
      lastLine = line;
      if (got == Scanned::notNumber) {
        const std::string rest = takeWord(in);
        entry.stop = text + rest;
        entry.stopLine = line;
        if (!spaced && entry.numbers > 0) entry.joined = previous;
        if (!rest.empty()) {
          pending = rest;
          pendingLine = line;
        }
        return std::nullopt;
      }
      entry.lastLine = line;
      entry.onTagLine += line == entry.line;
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
        return refuseShape(lastLine, "no bounds entry: the file ends after " + plural(list.count, "map", "maps"));
      }
      if (token[0] == '#') {
        skipLine(in);
        continue;
      }
      Entry entry{line, token, 0, line, "", 0, "", 0};
      if (tagIsZero(token)) return readBounds(entry);
      if (list.count == maxMaps) {
        return refuseShape(line, "more than 10 maps: an 11th begins with " + inQuotes(token));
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
    seen.bounds = entry;
    if (entry.numbers < 4) {
      const bool ended = entry.stop.empty();
      std::string reason = "bounds entry has " + std::to_string(entry.numbers) + " of its 4 numbers: " +
                           (ended ? "the file ends" : inQuotes(entry.stop) + " is not a number");
      const long at = ended ? lastLine : entry.stopLine;
      if (at != entry.line) reason += " (the entry began at line " + std::to_string(entry.line) + ")";
      return refuseShape(at, reason);
    }
    list.ybnd[0] = bounds[0];
    list.xbnd[0] = bounds[1];
    list.ybnd[1] = bounds[2];
    list.xbnd[1] = bounds[3];
    // The renderer draws with the first two maps.
    if (list.count < 2) {
      std::string reason = "fewer than 2 maps: the bounds entry began at line " +
                           std::to_string(entry.line) + " with the word " + inQuotes(entry.tag);
      if (tagCutMap) {
        reason += ", which cut map " + std::to_string(list.count) + " short after " +
                  plural(seen.maps.back().numbers, "number", "numbers");
      }
      return refuseShape(entry.line, reason);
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

bool isDecimalComma(const std::string& joined, const std::string& word) {
  return !joined.empty() && !word.empty() && word[0] == ',' && isNumberText(joined + "." + word.substr(1));
}

std::string typoHint(const std::string& joined, const std::string& word) {
  const std::string written = joined + word;
  if (std::string hint = markHint(joined, word); !hint.empty()) return hint;
  if (word[0] == ',') {
    if (isDecimalComma(joined, word)) {
      return inQuotes(written) + " has a decimal comma: write " + joined + "." + word.substr(1) + " with a dot";
    }
    return inQuotes(written) + " has commas between numbers: separate them with spaces";
  }
  // A letter O for 0, l or I for 1.
  std::string digits = written;
  char letter = 0;
  for (char& ch : digits) {
    if (ch == 'o' || ch == 'O' || ch == 'l' || ch == 'I') {
      if (!letter) letter = ch;
      ch = ch == 'o' || ch == 'O' ? '0' : '1';
    }
  }
  if (letter && isNumberText(digits)) {
    return inQuotes(written) + " has the letter " + letter + " in it: type " +
           (letter == 'o' || letter == 'O' ? "0 (zero)" : "1 (one)");
  }
  return "";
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
