#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One affine map of the plane: (x, y) -> (a*x + c*y + e, b*x + d*y + f).
// Note the pairing: a and c make the new x, b and d the new y.
// p is read and blended like the rest but nothing else uses it.
struct Param {
  double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, p = 0;
};

// The determinant of the map's linear part: below 0 it mirrors the plane.
inline double determinant(const Param& m) { return m.a * m.d - m.b * m.c; }

constexpr int maxMaps = 10;

// One IFS parameter set: its maps and the rectangle of the plane shown.
// Maps a file does not give stay all zero, so a blend with a set that has
// more maps is still defined.
struct ParamList {
  std::array<Param, maxMaps> params{};
  int count = 0;
  double xbnd[2] = {0, 0};  // left, right
  double ybnd[2] = {0, 0};  // bottom, top
};

// Why a file was refused, ready for an "Error: " line: "PATH:LINE: reason"
// for a fault at a place in it, "'PATH': reason" when it could not be read at all.
struct FileError {
  std::string path;
  std::string reason;
  long line = 0;  // 0: not a place in the file
};

// One entry of a parameter file as the reader found it, for messages.
struct Entry {
  long line = 0;       // where its tag is
  std::string tag;
  int numbers = 0;     // how many numbers it has: 7 for a whole map, 4 for whole bounds
  long lastLine = 0;   // where its last number is; its tag's line when it has none
  std::string stop;    // the text that cut it short; empty when it is whole or the file ended
  long stopLine = 0;
  std::string joined;  // the number written against `stop` with no space between; empty if none
  int onTagLine = 0;   // how many of its numbers are on its tag's line
};

// What the reader saw besides the list itself.
struct ReadNotes {
  std::vector<Entry> maps;
  Entry bounds;
  std::string after;  // the start of the first word after the bounds that is not a comment, ignored
  std::uint64_t afterSize = 0;  // that whole word's length
  long afterLine = 0;
};

ParamList newParamList();

// Fills `list` from the parameter file at `path`. Returns the reason when the
// file cannot be taken; prints nothing. With `notes` it also says what it
// found, and looks past the bounds for words that are ignored.
std::optional<FileError> readParamList(ParamList& list, const std::string& path,
                                       ReadNotes* notes = nullptr);

// Same, from text already in memory; `path` only names it in the error.
std::optional<FileError> parseParamList(ParamList& list, const std::string& text,
                                        const std::string& path, ReadNotes* notes = nullptr);

// What `word`, read where a number was wanted, most likely is (a decimal
// comma, a minus sign that only looks like "-", ...) and what to type
// instead; `joined` is the number written against it, if any. Empty when
// it is no typo one can name.
std::string typoHint(const std::string& joined, const std::string& word);

// Whether `joined` `word` ("0" ",5") is a number written with a decimal comma.
bool isDecimalComma(const std::string& joined, const std::string& word);

// A word or name for a message: in single quotes, so that white space at its
// ends shows, with bytes other than printable ASCII as \xHH, cut after
// `shown` characters.
constexpr std::size_t wholeName = std::string::npos;
std::string inQuotes(const std::string& word, std::size_t shown = 40);

// dst = A*(1 - t) + B*t field by field, for A's maps only; dst.count is kept.
void lerpParamList(ParamList& dst, const ParamList& A, const ParamList& B, double t);
