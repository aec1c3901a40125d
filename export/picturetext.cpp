/*
 * Makes the two texts a picture carries, its command and its parameter set, and gets the set back
 * out of a file. For writing, the command comes from the run's options, and the set from the
 * source when it holds one, else from the sequence. For reading, a file's first bytes choose the
 * PNG or the EXR reader, and the text found must then pass notParams.
 */
#include "export/picturetext.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "exr/exr.h"
#include "ifs/params.h"
#include "ifs/readfile.h"
#include "ifs/shownname.h"
#include "ifs/utf8.h"
#include "output/partfile.h"
#include "png/png.h"
#include "texts/pictureoptions.h"

PictureText pictureText(const PictureSource& source, const ParamSequence& seq, std::int64_t frame, bool exr) {
  PictureText text;
  const ExportOptions& o = source.options;
  PictureSettings settings = pictureSettings(o);
  // One source serves the frames of a whole run, so the frame is put in here, before the command
  // is made.
  settings.frame = frame;
  text.command = commandText(canonicalCommand(o.input, o.inputIsList, settings, o.density, exr));
  text.params = !source.params.empty() ? source.params : frameParams(seq, source.keyNames, frame, source.options.blend);
  return text;
}

namespace {

// Why a text is no parameter file to print: empty, or with a byte no
// parameter file has (a NUL, a control that starts an escape sequence on
// a terminal), or what the reader refuses in it.
std::optional<std::string> notParams(const std::string& text) {
  if (text.empty()) return std::string("is empty");
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = utf8At(text, at);
    const bool control = (c.code < 0x20 && c.code != '\n' && c.code != '\t' && c.code != '\r') ||
                         (c.code >= 0x7F && c.code < 0xA0);
    if (c.length > 0 && control) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c.code));
      return "holds the control character " + std::string(code) + " at byte " + std::to_string(at) +
             ", which no parameter file has";
    }
    // A length of 0 still moves on one byte, or the loop would never end; such a byte is not
    // refused here but left to the parser.
    at += c.length > 0 ? c.length : 1;
  }
  ParamList list = newParamList();
  if (const std::optional<FileError> why = parseParamList(list, text, "text")) {
    return "is no parameter file: " + (why->line > 0 ? "line " + std::to_string(why->line) + ": " : "") + why->reason;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> readPictureParams(const std::string& path, std::string& params) {
  // Zeros fill what a short file lacks; the PNG signature has none, so fewer than eight bytes
  // never match it.
  std::uint8_t head[8] = {};
  {
    // The block closes this handle before a reader opens the path again.
    ReadFile file(nullptr, &std::fclose);
    if (auto why = openRegularFile(file, path)) return shownName(path) + ": " + *why;
    const std::size_t read = std::fread(head, 1, sizeof head, file.get());
    if (read < sizeof head && std::ferror(file.get())) return shownName(path) + ": cannot read: " + errorText(errno);
  }
  const std::uint8_t exr[4] = {head[0], head[1], head[2], head[3]};
  std::optional<std::string> why;
  std::string text;
  const bool png = std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
  if (png) {
    why = readPngText(path, paramsKeyword, text);
  } else if (isExrStart(exr)) {
    why = readExrString(path, paramsAttribute, text);
  } else {
    why = "not a PNG or OpenEXR picture";
  }
  if (!why) {
    if (const auto fault = notParams(text)) {
      why = (png ? std::string("its '") + paramsKeyword + "' text " : std::string("its '") + paramsAttribute + "' attribute ") + *fault;
    }
  }
  if (why) return shownName(path) + ": " + *why;
  // Set last, so the caller's string keeps its value on each failure above.
  params = text;
  return std::nullopt;
}
