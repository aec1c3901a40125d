#include "export/picturetext.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "exr/exr.h"
#include "export/printparams.h"
#include "ifs/readfile.h"
#include "ifs/shownname.h"
#include "output/partfile.h"

const char* const commandKeyword = "ifsmorph command";
const char* const paramsKeyword = "ifsmorph parameters";
const char* const commandAttribute = "ifsmorphCommand";
const char* const paramsAttribute = "ifsmorphParameters";

namespace {

// The length of the printable UTF-8 character at `at` in `word`: 1 for
// printable ASCII, 2 to 4 for a well-formed sequence of a character past
// the C1 controls, no surrogate, at most U+10FFFF; 0 for anything else.
std::size_t printableAt(const std::string& word, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(word[at + i]); };
  const unsigned char lead = byte(0);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  const std::size_t length = lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
  if (length == 0 || at + length > word.size()) return 0;
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  const std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};  // shorter forms are overlong
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000) || code < 0xA0) return 0;
  return length;
}

std::string shellWord(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                             "0123456789_@%+=:,./-") == std::string::npos;
  if (plain) return word;
  bool printable = true;
  for (std::size_t at = 0, n = 0; printable && at < word.size(); at += n) printable = (n = printableAt(word, at)) > 0;
  if (printable) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  std::string quoted = "$'";
  for (std::size_t at = 0; at < word.size();) {
    const char c = word[at];
    const std::size_t n = printableAt(word, at);
    if (c == '\'' || c == '\\') {
      quoted += std::string("\\") + c;
    } else if (n > 0) {
      quoted.append(word, at, n);
    } else if (c == '\n' || c == '\t' || c == '\r') {
      quoted += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      quoted += hex;
    }
    at += n > 0 ? n : 1;
  }
  return quoted + "'";
}

}  // namespace

std::string commandText(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + shellWord(word);
  return line;
}

PictureText pictureText(const PictureSource& source, const ParamSequence& seq, std::int64_t frame) {
  PictureText text;
  text.command = source.command;
  if (!source.params.empty()) {
    text.params = source.params;
    return text;
  }
  // One keyframe at one frame a key is that keyframe at every frame, bit
  // for bit, and the frame number keeps the picture's random draws.
  const std::string again = "alone as a keyframe, at --frame " + std::to_string(frame) +
                            " --frames-per-key 1 and the picture's other options, this set draws it again" +
                            " (unless --motion-blur trailed it)";
  if (frameParamText(text.params, seq, source.keyNames, frame, source.blend, again)) {
    text.params.clear();
  }
  return text;
}

std::vector<PngText> pngTexts(const PictureText& text) {
  std::vector<PngText> texts{{commandKeyword, text.command}};
  if (!text.params.empty()) texts.push_back({paramsKeyword, text.params});
  return texts;
}

std::vector<std::pair<std::string, std::string>> exrStrings(const PictureText& text) {
  std::vector<std::pair<std::string, std::string>> strings{{commandAttribute, text.command}};
  if (!text.params.empty()) strings.emplace_back(paramsAttribute, text.params);
  return strings;
}

std::optional<std::string> readPictureParams(const std::string& path, std::string& params) {
  std::uint8_t head[8] = {};
  {
    ReadFile file(nullptr, &std::fclose);
    if (auto why = openRegularFile(file, path)) return shownName(path) + ": " + *why;
    const std::size_t read = std::fread(head, 1, sizeof head, file.get());
    if (read < sizeof head && std::ferror(file.get())) return shownName(path) + ": cannot read: " + errorText(errno);
  }
  const std::uint8_t exr[4] = {head[0], head[1], head[2], head[3]};
  std::optional<std::string> why;
  if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
    why = readPngText(path, paramsKeyword, params);
  } else if (isExrStart(exr)) {
    why = readExrString(path, paramsAttribute, params);
  } else {
    why = "not a PNG or OpenEXR picture";
  }
  if (why) return shownName(path) + ": " + *why;
  return std::nullopt;
}
