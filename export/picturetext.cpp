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

std::vector<std::string> pictureCommand(const ExportOptions& options, std::int64_t frame, bool exr) {
  std::vector<std::string> words = {"ifsmorph-export"};
  // A name that begins with a dash is no option, written so.
  const std::string& input = options.input;
  if (input.size() > 1 && input[0] == '-') {
    words.push_back((options.inputIsList ? "--list=" : "--input=") + input);
  } else {
    if (options.inputIsList) words.emplace_back("--list");
    words.push_back(input);
  }
  ExportOptions at = options;
  at.firstFrame = frame;
  for (const PictureOption& p : pictureOptions(at)) {
    // The window's picture takes only the options of any picture; a PNG no EXR's.
    const bool takes =
        p.changes == Changes::frame || (options.density && (p.changes != Changes::exr || exr));
    if (!takes || p.value.empty()) continue;
    words.push_back(p.option);
    words.push_back(p.value);
  }
  return words;
}

PictureText pictureText(const PictureSource& source, const ParamSequence& seq, std::int64_t frame, bool exr) {
  PictureText text;
  text.command = commandText(pictureCommand(source.options, frame, exr));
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
  std::uint8_t head[8] = {};
  {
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
  params = text;
  return std::nullopt;
}
