#include "keyframes/check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <unordered_map>
#include <vector>

#include "density/sample.h"
#include "ifs/number.h"
#include "ifs/params.h"
#include "ifs/shownname.h"
#include "ifs/textfile.h"
#include "keyframes/keyframes.h"
#include "render/random.h"
#include "render/render.h"

namespace {

struct Warning {
  long line;
  std::string text;
};

// A measure (a stretch, a determinant), to `digits` significant digits.
std::string rounded(double value, int digits = 6) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

// How far repeating the map's linear part stretches: its largest eigenvalue's size.
double stretch(const Param& m) {
  const double half = (m.a + m.d) / 2, det = determinant(m);
  const double disc = half * half - det;
  if (disc < 0) return std::sqrt(det);  // a turn: both eigenvalues have size sqrt(det)
  return std::max(std::fabs(half + std::sqrt(disc)), std::fabs(half - std::sqrt(disc)));
}

// Where the chaos game's points go, once the first steps have led them onto
// the picture, and how much a step stretches the plane around them on
// average: from `start`, each step taking the map next() gives.
struct Extent {
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  int outside = 0;  // points the rectangle misses
  int points = 0;
  bool escaped = false;  // a point stopped being a finite number
  double growth = 0;  // the mean log of a step's stretch along the way; -inf once a map squashes it flat
};

template <class Next>
Extent chaosExtent(const ParamList& list, Point start, Next&& next) {
  constexpr int warmUp = 100;
  const double bx0 = std::min(list.xbnd[0], list.xbnd[1]), bx1 = std::max(list.xbnd[0], list.xbnd[1]);
  const double by0 = std::min(list.ybnd[0], list.ybnd[1]), by1 = std::max(list.ybnd[0], list.ybnd[1]);
  auto [x, y] = start;
  // A direction carried along by the maps' linear parts: its length is the
  // stretch the steps so far give the plane near the points, whatever
  // mixture of maps the draws pick. The angle of 1 radian is one that no
  // axis or diagonal a map might keep to itself shares.
  double tx = std::cos(1.0), ty = std::sin(1.0), logStretch = 0;
  Extent e;
  for (int i = 0; i < iterations; ++i) {
    const Param& m = list.params[next()];
    const double nx = m.a * x + m.c * y + m.e, ny = m.b * x + m.d * y + m.f;
    x = nx;
    y = ny;
    const double sx = m.a * tx + m.c * ty, sy = m.b * tx + m.d * ty, length = std::hypot(sx, sy);
    logStretch += std::log(length);  // -inf for length 0, and it stays so
    if (length > 0 && std::isfinite(length)) {
      tx = sx / length;
      ty = sy / length;
    }
    if (i < warmUp) continue;
    e.escaped = e.escaped || !std::isfinite(x) || !std::isfinite(y);
    e.x0 = std::min(e.x0, x);
    e.x1 = std::max(e.x1, x);
    e.y0 = std::min(e.y0, y);
    e.y1 = std::max(e.y1, y);
    e.outside += !(x >= bx0 && x <= bx1 && y >= by0 && y <= by1);
    ++e.points;
  }
  e.growth = logStretch / iterations;
  return e;
}

// The game of the picture `drawnBy` draws: the window's draws and its first
// two maps at even odds, or the density picture's, every map by its weight.
// Sets the maps that take part.
Extent chaosExtent(const ParamList& list, Renderer drawnBy, std::vector<int>& drawn) {
  drawn.clear();
  if (drawnBy != Renderer::density) {
    drawn = {0, 1};
    std::uint32_t state = freshRandomState;
    const Point start = startPoint(list, state);
    return chaosExtent(list, start, [&state] {
      state = advanceRandom(state);
      return chosenMap(state);
    });
  }
  const MapTable table = mapTable(list, 0);
  for (int j = 0; j < table.count; ++j) {
    if (table.limit[j] > (j > 0 ? table.limit[j - 1] : 0)) drawn.push_back(j);
  }
  Generator g = batchGenerator(0, 0, 0);
  const double x = list.xbnd[0] + unit(draw(g)) * (list.xbnd[1] - list.xbnd[0]);
  const double y = list.ybnd[0] + unit(draw(g)) * (list.ybnd[1] - list.ybnd[0]);
  return chaosExtent(list, {x, y}, [&] { return chooseMap(table, draw(g)); });
}

// The larger side of the extent, 1 for a point.
double extentSide(const Extent& e) {
  const double side = std::max(e.x1 - e.x0, e.y1 - e.y0);
  return side > 0 ? side : 1;
}

// `value` rounded down (or `up`) to whole steps of 10^exponent, so that its
// shortest text is short: -0.3, not -0.299984762921629. A step of 10^-n is a
// division by 10^n, whose double is the one nearest that decimal.
double roundedValue(double value, int exponent, bool up) {
  const double scale = std::pow(10.0, std::abs(exponent));
  const double steps = exponent < 0 ? value * scale : value / scale;
  const double whole = up ? std::ceil(steps) : std::floor(steps);
  const double rounded = exponent < 0 ? whole / scale : whole * scale;
  return std::isfinite(rounded) ? rounded : value;
}

// The same as its shortest text.
std::string roundedText(double value, int exponent, bool up) {
  return shortestText(roundedValue(value, exponent, up));
}

// The power of ten of the steps a number about an extent of `side` is told
// in: a thousandth of it for where the picture lies, a hundredth for bounds.
int stepExponent(double side, double parts) { return static_cast<int>(std::floor(std::log10(side / parts))); }

// Sets the bounds of `list` to frame the extent in a square, as the window
// is, with a margin of 5% of its larger side, rounded outwards to short numbers.
void frameExtent(ParamList& list, const Extent& e) {
  const double half = extentSide(e) * 0.55;
  const double cx = (e.x0 + e.x1) / 2, cy = (e.y0 + e.y1) / 2;
  const int step = stepExponent(extentSide(e), 100);
  list.xbnd[0] = roundedValue(cx - half, step, false);
  list.xbnd[1] = roundedValue(cx + half, step, true);
  list.ybnd[0] = roundedValue(cy - half, step, false);
  list.ybnd[1] = roundedValue(cy + half, step, true);
}

// The bounds line of frameExtent's rectangle.
std::string framingBounds(const Extent& e) {
  ParamList framed;
  frameExtent(framed, e);
  return "0 " + shortestText(framed.ybnd[0]) + " " + shortestText(framed.xbnd[0]) + " " +
         shortestText(framed.ybnd[1]) + " " + shortestText(framed.xbnd[1]);
}

// The points run off when a step stretches the plane around them by more
// than 1 on average under the renderer's odds, whatever one map alone does.
// Over one render's steps it must come to more than 2 all told: less is
// rounding in maps that keep lengths, or a slow drift the picture shows as it is.
bool stretchesOff(const Extent& e) { return e.growth * iterations > std::log(2.0); }

// What checkPicture said of each parameter set met so far, by the set's
// numbers: a list that names one file a million times plays its chaos game once.
using PictureMemo = std::unordered_map<std::string, std::vector<std::string>>;

std::string memoKey(const ParamList& list) {
  std::string key(reinterpret_cast<const char*>(list.params.data()), sizeof list.params);
  key.append(reinterpret_cast<const char*>(list.xbnd), sizeof list.xbnd);
  key.append(reinterpret_cast<const char*>(list.ybnd), sizeof list.ybnd);
  key.append(reinterpret_cast<const char*>(&list.count), sizeof list.count);
  return key;
}

void playChaosGame(const ParamList& list, long line, Renderer drawnBy, std::vector<Warning>& warnings) {
  std::vector<int> drawn;
  const Extent e = chaosExtent(list, drawnBy, drawn);
  if (stretchesOff(e) || e.escaped) {
    std::string why = "the chaos game runs off to infinity: no rectangle frames it";
    if (stretchesOff(e)) {
      why += " (a step stretches by " + rounded(std::exp(e.growth), 2) + " on average";
      for (std::size_t i = 0; i < drawn.size(); ++i) {
        why += (i == 0 ? "; map " : ", map ") + std::to_string(drawn[i] + 1) + (i == 0 ? " alone by " : " by ") +
               rounded(stretch(list.params[drawn[i]]));
      }
      why += ")";
    }
    warnings.push_back({line, why});
    return;
  }
  const int step = stepExponent(extentSide(e), 1000);
  const std::string where = "the picture spans x " + roundedText(e.x0, step, false) + " to " +
                            roundedText(e.x1, step, true) + ", y " + roundedText(e.y0, step, false) + " to " +
                            roundedText(e.y1, step, true) + "; bounds that frame it: " + framingBounds(e);
  const double w = std::fabs(list.xbnd[1] - list.xbnd[0]), h = std::fabs(list.ybnd[1] - list.ybnd[0]);
  if (e.outside > 0) {
    const int percent = static_cast<int>(std::ceil(100.0 * e.outside / e.points));
    warnings.push_back({line, "the rectangle misses " + std::to_string(percent) + "% of the points: " + where});
  } else if (e.x1 - e.x0 < w / 10 && e.y1 - e.y0 < h / 10) {
    warnings.push_back({line, "the picture fills under a tenth of the rectangle each way: " + where});
  }
}

void checkPicture(const ParamList& list, long line, Renderer drawnBy, std::vector<Warning>& warnings,
                  PictureMemo& memo) {
  std::string key = memoKey(list);
  auto found = memo.find(key);
  if (found == memo.end()) {
    std::vector<Warning> said;
    playChaosGame(list, line, drawnBy, said);
    std::vector<std::string> texts;
    for (Warning& w : said) texts.push_back(std::move(w.text));
    found = memo.emplace(std::move(key), std::move(texts)).first;
  }
  for (const std::string& text : found->second) warnings.push_back({line, text});
}

void checkBounds(const ParamList& list, long line, std::vector<Warning>& warnings) {
  const struct {
    const char* axis;
    const double* bnd;
  } axes[] = {{"x", list.xbnd}, {"y", list.ybnd}};
  for (const auto& a : axes) {
    const std::string low = shortestText(a.bnd[0]), high = shortestText(a.bnd[1]);
    if (a.bnd[0] == a.bnd[1]) {
      warnings.push_back({line, std::string(a.axis) + " bounds " + low + " and " + high +
                                    " have no span: nothing is drawn"});
    } else if (a.bnd[0] > a.bnd[1]) {
      warnings.push_back({line, std::string(a.axis) + " low " + low + " is above " + a.axis + " high " +
                                    high + ": the picture is mirrored (bounds are y-low x-low y-high x-high)"});
    }
  }
}

// How the maps of a file were written; `notes` is what the reader saw.
void checkMaps(const ReadNotes& notes, Renderer drawnBy, std::vector<Warning>& warnings) {
  const Entry* previous = nullptr;
  for (std::size_t i = 0; i < notes.maps.size(); ++i) {
    const Entry& map = notes.maps[i];
    const std::string name = "map " + std::to_string(i + 1);
    if (map.numbers < 7) {
      const std::string typo = typoHint(map.joined, map.stop);
      warnings.push_back({map.stop.empty() ? map.lastLine : map.stopLine,
                          name + " has " + std::to_string(map.numbers) + " of its 7 numbers: " +
                              (map.stop.empty()  ? "the file ends"
                               : typo.empty() ? inQuotes(map.stop) + " is not a number"
                                              : typo) +
                              "; the rest are 0"});
    } else if (map.lastLine != map.line) {
      warnings.push_back({map.line, name + " runs on to line " + std::to_string(map.lastLine) +
                                        ": a map is its tag and 7 numbers"});
    }
    if (previous && previous->numbers == 7 && previous->lastLine == map.line) {
      warnings.push_back({map.line, name + " begins on the line of the one before, with " +
                                        inQuotes(map.tag) + ": is a number too many there?"});
    }
    previous = &map;
    if (i == 2 && drawnBy != Renderer::density) {
      warnings.push_back({map.line, "more than two maps: only the first two are drawn"});
    }
  }
}

// The density render chooses maps by their weights p: one of p <= 0 never,
// unless none is positive, when each map has the same odds. (A map cut
// short has been warned about, its missing p among the rest.)
void checkWeights(const ParamList& list, const ReadNotes& notes, std::vector<Warning>& warnings) {
  const int count = std::min(list.count, static_cast<int>(notes.maps.size()));
  if (count < 1) return;
  bool positive = false;
  for (int i = 0; i < count; ++i) positive = positive || list.params[i].p > 0;
  if (!positive) {
    const std::string maps = count == 1   ? "map 1"
                             : count == 2 ? "maps 1 and 2"
                                          : "maps 1 to " + std::to_string(count);
    warnings.push_back({notes.maps[0].line, "no map has a positive weight p (" + maps +
                                                "): the density render gives every map the same odds"});
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (list.params[i].p <= 0 && notes.maps[i].numbers == 7) {
      warnings.push_back({notes.maps[i].line, "map " + std::to_string(i + 1) + " has weight p = " +
                                                  shortestText(list.params[i].p) +
                                                  ": the density render never chooses it"});
    }
  }
}

// Everything else a file that was taken can be warned about.
void checkEntries(const ParamList& list, const ReadNotes& notes, Renderer drawnBy,
                  std::vector<Warning>& warnings, PictureMemo& memo) {
  checkMaps(notes, drawnBy, warnings);
  if (drawnBy != Renderer::window) checkWeights(list, notes, warnings);
  const Entry* previous = notes.maps.empty() ? nullptr : &notes.maps.back();
  const Entry& bounds = notes.bounds;
  if (bounds.tag != "0") {
    warnings.push_back({bounds.line, "the bounds entry begins with " + inQuotes(bounds.tag) +
                                         ", not 0: is a map cut short or a number missing?"});
  }
  if (previous && previous->numbers == 7 && previous->lastLine == bounds.line && bounds.tag == "0") {
    warnings.push_back({bounds.line, "the bounds entry begins on the line of the map before it"});
  }
  if (!notes.after.empty()) {
    std::string word = inQuotes(notes.after);
    if (notes.afterSize > notes.after.size()) word += " (" + std::to_string(notes.afterSize) + " characters)";
    warnings.push_back({notes.afterLine, word + " and all after it is ignored: the bounds entry at line " +
                                             std::to_string(bounds.line) + " ends the file"});
  }
  checkBounds(list, bounds.line, warnings);
  checkPicture(list, bounds.line, drawnBy, warnings, memo);
}

// Where the lines go, and how many of each have gone.
struct Report {
  std::FILE* out;
  std::FILE* err;  // null: refusals are counted, not printed
  Renderer drawnBy = Renderer::either;
  int errors = 0;
  int warnings = 0;
  PictureMemo pictures;
};

void print(Report& report, const std::string& path, std::vector<Warning>& warnings) {
  std::stable_sort(warnings.begin(), warnings.end(),
                   [](const Warning& a, const Warning& b) { return a.line < b.line; });
  for (const Warning& w : warnings) {
    std::fprintf(report.out, "%s:%ld: warning: %s\n", shownName(path).c_str(), w.line, w.text.c_str());
  }
  report.warnings += static_cast<int>(warnings.size());
  warnings.clear();
}

void refuse(Report& report, const FileError& error) {
  if (report.err) printError(error, report.err);
  ++report.errors;
}

// The first number of the file written with a decimal comma ("0,5"): the
// reader takes 0 and then ",5" as the next word, so every entry after it
// shifts and the file means what its author did not write.
std::optional<Warning> decimalComma(const std::string& path) {
  constexpr std::size_t kept = 64;  // no number is longer
  TextSource in;
  if (openTextFile(in, path)) return std::nullopt;  // the reader said why already
  for (std::string word; skipSpace(in), peekChar(in) != -1;) {
    const long line = in.line;
    takeWordStart(in, word, kept);
    if (word[0] == '#') {
      while (peekChar(in) != -1 && peekChar(in) != '\n') takeChar(in);
      continue;
    }
    const std::size_t comma = word.find(',');
    if (comma != std::string::npos && isDecimalComma(word.substr(0, comma), word.substr(comma))) {
      return Warning{line, inQuotes(word) + " has a decimal comma: it reads as " + word.substr(0, comma) +
                               " and then " + inQuotes(word.substr(comma)) + ", which shifts what follows; write " +
                               word.substr(0, comma) + "." + word.substr(comma + 1) + " with a dot"};
    }
  }
  return std::nullopt;
}

// Prints the warnings of a file that was read, or why it was refused; returns whether it was taken.
bool checkFile(std::optional<FileError> error, const std::string& path, const ParamList& key,
               const ReadNotes& notes, Report& report) {
  std::vector<Warning> warnings;
  if (error) {
    checkMaps(notes, report.drawnBy, warnings);  // of a refused file only how its maps were written is said
  } else {
    checkEntries(key, notes, report.drawnBy, warnings, report.pictures);
    // The viewer takes such a file; the checker refuses it, and a program about to draw it warns.
    if (const std::optional<Warning> comma = decimalComma(path)) {
      if (report.err) {
        error = FileError{path, comma->text, comma->line};
      } else {
        warnings.push_back(*comma);
      }
    }
  }
  print(report, path, warnings);
  if (error) refuse(report, *error);
  return !error;
}

// A keyframe of a list that was taken, for the checks between keyframes.
struct Listed {
  std::string name;
  long line;
  ParamList key;
};

void checkBlend(const Listed& from, const Listed& to, long line, std::vector<Warning>& warnings) {
  for (int i = 0; i < 2; ++i) {
    const double a = determinant(from.key.params[i]), b = determinant(to.key.params[i]);
    if ((a < 0 && b > 0) || (a > 0 && b < 0)) {
      warnings.push_back({line, inQuotes(shownName(from.name), wholeName) + " and " + inQuotes(shownName(to.name), wholeName) + " turn map " +
                                    std::to_string(i + 1) + " opposite ways (determinants " + rounded(a) +
                                    " and " + rounded(b) + "): the blend between them squashes the picture onto a line"});
    }
  }
}

void checkList(const std::string& input, Report& report) {
  FileList list;
  if (const auto why = openFileListAt(list, input)) {
    refuse(report, {input, *why});
    return;
  }
  bool taken = true;
  std::optional<Listed> first, previous;  // for the checks between keyframes
  std::vector<Warning> warnings;
  ListEntry entry;
  ParamList key;
  ReadNotes notes;
  std::unordered_set<std::string> checked;
  int count = 0;
  while (nextListEntry(list, entry)) {
    ++count;
    const auto error = readListedKeyframe(list, entry, key, &notes);
    // A file's own warnings (a chaos game each) are said once, at its first line.
    const bool again = !error && !checked.insert(entry.path).second;
    const bool good = again || checkFile(error, entry.path, key, notes, report);
    taken = taken && good;
    if (!good) {
      previous.reset();
      continue;
    }
    const Listed now{entry.name, entry.line, key};
    if (first && key.count != first->key.count) {
      warnings.push_back({entry.line, inQuotes(shownName(entry.name), wholeName) + " has " + std::to_string(key.count) + " maps, the first keyframe " +
                                          inQuotes(shownName(first->name), wholeName) + " " + std::to_string(first->key.count) +
                                          ": give every keyframe the same number"});
    }
    if (previous) checkBlend(*previous, now, entry.line, warnings);
    print(report, list.path, warnings);
    if (!first) first = now;
    previous = now;
  }
  if (const auto error = listReadError(list)) {
    refuse(report, *error);  // what was read is checked; the morph is not whole, so no wrap-round blend
    return;
  }
  if (first && previous && count > 1 && taken) {
    checkBlend(*previous, *first, previous->line, warnings);
    print(report, list.path, warnings);
  }
  if (count == 0) refuse(report, {list.path, "the list names no parameter files"});
}

// "3 files", "1 error", "0 warnings".
std::string counted(int count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// A list (by its name, or `asList`) or one parameter file.
void checkInput(const std::string& input, bool asList, Report& report) {
  try {
    if (asList || isFileList(input)) {
      checkList(input, report);
    } else {
      ParamList key;
      ReadNotes notes;
      const auto error = readParamList(key, input, &notes);
      checkFile(error, input, key, notes, report);
    }
  } catch (const std::bad_alloc&) {
    refuse(report, {input, "out of memory"});
  }
}

}  // namespace

bool frameAttractor(ParamList& list, Renderer drawnBy) {
  std::vector<int> drawn;
  const Extent e = chaosExtent(list, drawnBy, drawn);
  if (stretchesOff(e) || e.escaped) return false;
  frameExtent(list, e);
  return true;
}

std::vector<std::string> pictureWarnings(const ParamList& list, Renderer drawnBy) {
  std::vector<Warning> warnings;
  checkBounds(list, 0, warnings);
  playChaosGame(list, 0, drawnBy, warnings);
  std::vector<std::string> texts;
  for (Warning& w : warnings) texts.push_back(std::move(w.text));
  return texts;
}

int checkKeyframes(const std::vector<std::string>& inputs, std::FILE* out, std::FILE* err) {
  Report report{out, err, Renderer::either, 0, 0, {}};
  for (const std::string& input : inputs) checkInput(input, false, report);
  std::fprintf(out, "%s: %s, %s\n", counted(static_cast<int>(inputs.size()), "file").c_str(),
               counted(report.errors, "error").c_str(), counted(report.warnings, "warning").c_str());
  return report.errors > 0 ? 1 : 0;
}

void printWarnings(const std::string& input, bool asList, Renderer drawnBy, std::FILE* out) {
  Report report{out, nullptr, drawnBy, 0, 0, {}};
  checkInput(input, asList, report);
}
