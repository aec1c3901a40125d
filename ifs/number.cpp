#include "ifs/number.h"

#include <charconv>
#include <cstdlib>

namespace {

constexpr bool isDigit(int ch) { return ch >= '0' && ch <= '9'; }
constexpr bool isHexDigit(int ch) {
  return isDigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}
constexpr int lower(int ch) { return ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch; }

// The scan in progress: `text` is every character taken, `digits` what is
// handed to strtod (the number without its sign, the exponent letter in
// lower case).
struct Scan {
  TextSource& in;
  std::string& text;
  std::string digits;
  int ch;

  void take(int kept) {
    text += static_cast<char>(ch);
    digits += static_cast<char>(kept);
    takeChar(in);
    ch = peekChar(in);
  }
  void take() { take(ch); }

  // The rest of "nan", "inf" or "inity", in any case. Like glibc it takes a
  // character that breaks the word, and fails.
  bool spell(const char* word) {
    for (; *word != '\0'; ++word) {
      if (ch == -1) return false;
      const bool match = lower(ch) == *word;
      take();
      if (!match) return false;
    }
    return true;
  }
};

}  // namespace

Scanned scanNumber(TextSource& in, double& value, std::string& text) {
  text.clear();
  skipSpace(in);
  Scan s{in, text, {}, peekChar(in)};
  if (s.ch == -1) return Scanned::end;
  const bool negative = s.ch == '-';
  if (s.ch == '-' || s.ch == '+') {
    takeChar(in);
    text += static_cast<char>(s.ch);
    s.ch = peekChar(in);
    if (s.ch == -1) return Scanned::notNumber;
  }
  if (lower(s.ch) == 'n') {
    if (!s.spell("nan")) return Scanned::notNumber;
  } else if (lower(s.ch) == 'i') {
    if (!s.spell("inf")) return Scanned::notNumber;
    if (lower(s.ch) == 'i' && !s.spell("inity")) return Scanned::notNumber;
  } else {
    bool hex = false, gotDigit = false, gotDot = false, gotE = false;
    char expChar = 'e';
    if (s.ch == '0') {
      s.take();
      if (lower(s.ch) == 'x') {
        s.take();
        hex = true;
        expChar = 'p';
      } else {
        gotDigit = true;
      }
    }
    for (; s.ch != -1;) {
      if (isDigit(s.ch) || (hex && !gotE && isHexDigit(s.ch))) {
        s.take();
        gotDigit = true;
      } else if (gotE && s.digits.back() == expChar && (s.ch == '-' || s.ch == '+')) {
        s.take();
      } else if (gotDigit && !gotE && lower(s.ch) == expChar) {
        s.take(expChar);
        gotE = gotDot = true;  // no point in an exponent
      } else if (!gotDot && s.ch == '.') {
        s.take();
        gotDot = true;
      } else {
        break;
      }
    }
    if (s.digits.empty() || (hex && s.digits.size() == 2)) return Scanned::notNumber;
  }
  // What was taken may be more than a number ("1e", "0x1p"): strtod converts
  // the number at its start, and only nothing at all is a failure.
  char* end = nullptr;
  const double magnitude = std::strtod(s.digits.c_str(), &end);
  if (end == s.digits.c_str()) return Scanned::notNumber;
  value = negative ? -magnitude : magnitude;
  return Scanned::number;
}

std::string shortestText(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}
