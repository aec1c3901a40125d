/*
 * Builds the texts that go with a picture and packs them for PNG, EXR and video. commandText
 * quotes a command word by word through shellWord, and frameParams gives the frame's set. The
 * three packers put the command in whatever it is, but leave the parameters out when that string
 * is empty.
 */
#include "texts/texts.h"

#include <cstdio>

#include "ifs/utf8.h"
#include "texts/printparams.h"

const char* const commandKeyword = "ifsmorph command";
const char* const paramsKeyword = "ifsmorph parameters";
const char* const softwareKeyword = "Software";
const char* const commandAttribute = "ifsmorphCommand";
const char* const paramsAttribute = "ifsmorphParameters";
const char* const softwareText = "ifsmorph " IFSMORPH_VERSION;

namespace {

// The length of the printable UTF-8 character at `at` in `word`: 1 for
// printable ASCII, 2 to 4 for a well-formed sequence of a character past
// the C1 controls; 0 for anything else.
std::size_t printableAt(const std::string& word, std::size_t at) {
  const Utf8Char c = utf8At(word, at);
  // DEL and the C1 controls, 0x7F to 0x9F, fall between the two ranges and give 0.
  return (c.code >= 0x20 && c.code < 0x7F) || c.code >= 0xA0 ? c.length : 0;
}

std::string shellWord(const std::string& word) {
  // An empty word is not plain: without quotes it would vanish from the line.
  const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                             "0123456789_@%+=:,./-") == std::string::npos;
  if (plain) return word;
  bool printable = true;
  // Steps by whole characters. At the first one that isn't printable n is 0 and the loop ends, so
  // it can't stall there.
  for (std::size_t at = 0, n = 0; printable && at < word.size(); at += n) printable = (n = printableAt(word, at)) > 0;
  if (printable) {
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped one and
    // opens them again.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  std::string quoted = "$'";
  for (std::size_t at = 0; at < word.size();) {
    const char c = word[at];
    const std::size_t n = printableAt(word, at);
    // Has to come before the printable case: both characters are printable ASCII and would be
    // copied there without their backslash.
    if (c == '\'' || c == '\\') {
      quoted += std::string("\\") + c;
    } else if (n > 0) {
      quoted.append(word, at, n);
    } else if (c == '\n' || c == '\t' || c == '\r') {
      quoted += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
    } else {
      char hex[5];
      // The cast keeps a byte past 0x7F from being sign-extended, so 0xFF gives \xFF and fits the
      // five chars.
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      quoted += hex;
    }
    // A bad byte is passed alone, so the next character is still looked at: after a stray 0xC3 a
    // "(" is kept.
    at += n > 0 ? n : 1;
  }
  return quoted + "'";
}

}  // namespace

std::string commandText(const std::vector<std::string>& words) {
  std::string line;
  // shellWord gives at least two quotes, so `line` is empty only before the first word.
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + shellWord(word);
  return line;
}

std::string frameParams(const ParamSequence& seq, const std::vector<std::string>& keyNames, std::int64_t frame,
                        const BlendOptions& blend) {
  // One keyframe at one frame a key is that keyframe at every frame, bit
  // for bit, and the frame number keeps the picture's random draws.
  const std::string again = "alone as a keyframe, at --frame " + std::to_string(frame) +
                            " --frames-per-key 1 and the picture's other options, this set draws it again" +
                            " (unless --motion-blur trailed it)";
  std::string text;
  // A value returned here is the reason for failing; it is dropped, and the caller sees only the
  // empty text.
  if (frameParamText(text, seq, keyNames, frame, blend, again)) return "";
  return text;
}

std::vector<PngText> pngTexts(const PictureText& text) {
  std::vector<PngText> texts{{softwareKeyword, softwareText}, {commandKeyword, text.command}};
  if (!text.params.empty()) texts.push_back({paramsKeyword, text.params});
  return texts;
}

std::vector<std::pair<std::string, std::string>> exrStrings(const PictureText& text) {
  std::vector<std::pair<std::string, std::string>> strings{{commandAttribute, text.command}};
  if (!text.params.empty()) strings.emplace_back(paramsAttribute, text.params);
  return strings;
}

std::vector<std::pair<std::string, std::string>> videoTags(const PictureText& text) {
  std::vector<std::pair<std::string, std::string>> tags{{"comment", text.command}};
  if (!text.params.empty()) tags.emplace_back("ifsmorph_parameters", text.params);
  return tags;
}

