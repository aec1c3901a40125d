#include "export/framename.h"

#include <cstdio>

#include "ifs/suffix.h"

const char* const defaultFrameName = "frame-%06d.png";

namespace {

// The %d conversion of a pattern: where it starts and ends, and its padding.
struct Conversion {
  std::size_t start = std::string::npos;
  std::size_t end = 0;  // one past the 'd'
  bool zeros = false;
  int width = 0;
};

// Reads the pattern; returns why it is not one. Text outside the conversion
// is kept for frameName to copy, with "%%" still in it.
std::optional<std::string> readPattern(const std::string& pattern, Conversion& conversion) {
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    if (pattern[at] == '/') return "wants a name in the folder, without /";
    if (pattern[at] != '%') continue;
    if (at + 1 < pattern.size() && pattern[at + 1] == '%') {
      ++at;
      continue;
    }
    Conversion here;
    here.start = at++;
    if (at < pattern.size() && pattern[at] == '0') {
      here.zeros = true;
      ++at;
    }
    const std::size_t digits = at;
    while (at < pattern.size() && at - digits < 3 && pattern[at] >= '0' && pattern[at] <= '9') {
      here.width = here.width * 10 + (pattern[at++] - '0');
    }
    if (at - digits > 2) return "wants a width of at most two digits";
    if (at == pattern.size() || pattern[at] != 'd') {
      return "'" + pattern.substr(here.start, at + 1 - here.start) + "' is not %d: wants one %d, %6d or %06d, and %% for a percent sign";
    }
    if (conversion.start != std::string::npos) return "wants one %d, not more";
    here.end = at + 1;
    conversion = here;
  }
  if (conversion.start == std::string::npos) return "wants one %d for the frame number";
  if (!endsWithIgnoringCase(pattern, ".png") && !endsWithIgnoringCase(pattern, ".exr")) {
    return "wants a name ending in .png (or .exr)";
  }
  return std::nullopt;
}

// The text between conversions with each "%%" as one "%".
std::string literal(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    out += text[at];
    if (text[at] == '%') ++at;
  }
  return out;
}

}  // namespace

std::optional<std::string> frameNameFault(const std::string& pattern) {
  Conversion conversion;
  return readPattern(pattern, conversion);
}

std::string frameName(const std::string& pattern, std::int64_t frame) {
  Conversion c;
  readPattern(pattern, c);
  // The user's text is never a printf format: only this fixed one is.
  char number[128];  // a width of two digits, and the frame
  std::snprintf(number, sizeof number, c.zeros ? "%0*lld" : "%*lld", c.width, static_cast<long long>(frame));
  return literal(pattern.substr(0, c.start)) + number + literal(pattern.substr(c.end));
}
