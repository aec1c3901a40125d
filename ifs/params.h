#pragma once

#include <array>
#include <optional>
#include <string>

// One affine map of the plane: (x, y) -> (a*x + c*y + e, b*x + d*y + f).
// Note the pairing: a and c make the new x, b and d the new y.
// p is read and blended like the rest but nothing else uses it.
struct Param {
  double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, p = 0;
};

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

// Why a parameter file was refused, ready for an "Error: path: reason" line.
struct FileError {
  std::string path;
  std::string reason;
};

ParamList newParamList();

// Fills `list` from the parameter file at `path`. Returns the reason when the
// file cannot be taken; prints nothing.
std::optional<FileError> readParamList(ParamList& list, const std::string& path);

// Same, from text already in memory; `path` only names it in the error.
std::optional<FileError> parseParamList(ParamList& list, const std::string& text,
                                        const std::string& path);

// dst = A*(1 - t) + B*t field by field, for A's maps only; dst.count is kept.
void lerpParamList(ParamList& dst, const ParamList& A, const ParamList& B, double t);
