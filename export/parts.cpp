#include "export/parts.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "density/sample.h"
#include "export/progress.h"
#include "export/version.h"
#include "ifs/number.h"
#include "ifs/readfile.h"
#include "ifs/shownname.h"
#include "ifs/suffix.h"
#include "npz/json.h"
#include "npz/npy.h"
#include "npz/zip.h"
#include "output/interrupt.h"
#include "output/partfile.h"
#include "picture/frame.h"

namespace {

constexpr const char* archiveFormat = "ifsmorph-export cells";
constexpr const char* archiveVersion = "3";
constexpr const char* headerEntry = "render.json";
constexpr const char* cellsEntry = "cells.npy";
// Checked before the buffer for render.json is allocated, because the size comes from the
// archive's own directory: an entry that claims gigabytes is refused instead of asking for the
// memory.
constexpr std::size_t maxHeaderBytes = std::size_t{1} << 20;
// Cells go to the file and come back this many at a time: 8 MB, large
// enough for the disk, small enough to stay in the cache while its CRC is taken.
constexpr std::size_t pieceCells = std::size_t{1} << 20;

// A cell as numpy sees it: the record of Cell's two little-endian words.
constexpr const char* cellType = "[('hits', '<u4'), ('colour', '<u4')]";
// Cells are written and read as raw memory, so the struct's layout is the file's layout: padding
// or swapped fields would still compile but no longer fit cellType.
static_assert(sizeof(Cell) == 8 && offsetof(Cell, hits) == 0 && offsetof(Cell, colour) == 4,
              "a cell is the hits, then the colour sum");


// The options an archive keeps: those that change the samples, the same in
// every part and not given with --merge, and those that tone them. Each by
// its name without the dashes, with its value as the option takes it, so
// that the option's own check reads it back.
std::vector<PictureOption> kept(const ExportOptions& o) {
  std::vector<PictureOption> options = pictureOptions(o);
  options.erase(std::remove_if(options.begin(), options.end(),
                               [](const PictureOption& p) { return p.changes == Changes::exr; }),
                options.end());
  return options;
}

bool changesSamples(const PictureOption& p) { return p.changes != Changes::tone; }

std::string key(const PictureOption& p) { return p.option.substr(2); }

// Options of drawing that --merge refuses besides the kept ones that change
// the samples (and the input, refused first).
const char* const drawnOnly[] = {"--preset", "--frames", "--every", "--part", "--print-params"};

// Compares the whole text, so `option` needs its dashes: "--gamma", not "gamma".
bool given(const ExportOptions& o, const std::string& option) {
  return std::find(o.given.begin(), o.given.end(), option) != o.given.end();
}

// The digest of the sets a frame's samples are drawn from: every number of
// them, bit for bit, through SplitMix64.
std::string setsDigest(const std::vector<ParamList>& sets) {
  std::uint64_t h = splitmix64(sets.size());
  for (const ParamList& set : sets) h = splitmix64(h ^ setKey(set));
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// What a header says that the options do not hold.
struct Render {
  std::string program, input, sets, params;
  bool inputIsList = false;
  double exposure = 0;  // the run's, beside the option as it was given
};

constexpr const char* exposureKey = "run-exposure";

std::string renderHeader(const ExportOptions& o, const Render& render) {
  std::vector<JsonMember> members = {
      {"format", archiveFormat, true},
      {"version", archiveVersion, false},
      {"program", render.program, true},
      {"input", render.input, true},
      {"sets", render.sets, true},
      {"params", render.params, true},
      {"list", render.inputIsList ? "true" : "false", false},
      {"part", std::to_string(o.part) + "/" + std::to_string(o.parts), true},
      {exposureKey, shortestText(render.exposure), false},
  };
  for (const PictureOption& p : kept(o)) members.push_back({key(p), p.value, !isJsonNumber(p.value)});
  return jsonObject(members);
}

std::optional<std::string> writeCellArchive(const std::string& path, const Accumulator& acc,
                                            const std::string& header) {
  try {
    PartFile file;
    std::optional<std::string> why = file.open(path);
    ZipWriter zip;
    if (!why) why = startZip(zip, file.stream());
    if (!why) why = beginZipEntry(zip, headerEntry, header.size());
    if (!why) why = writeZipEntry(zip, header.data(), header.size());
    if (!why) why = endZipEntry(zip);
    const std::string npy = npyHeader(npyDict(
        cellType, {static_cast<std::uint64_t>(acc.height), static_cast<std::uint64_t>(acc.width)}));
    if (!why) why = beginZipEntry(zip, cellsEntry, npy.size() + acc.cells.size() * sizeof(Cell));
    if (!why) why = writeZipEntry(zip, npy.data(), npy.size());
    // Rows in order, from the top.
    for (std::size_t at = 0; !why && at < acc.cells.size(); at += pieceCells) {
      why = writeZipEntry(zip, &acc.cells[at], std::min(pieceCells, acc.cells.size() - at) * sizeof(Cell));
    }
    if (!why) why = endZipEntry(zip);
    if (!why) why = finishZip(zip);
    if (!why) why = file.commit();
    if (why) return shownName(path) + ": " + *why;
    return std::nullopt;
  } catch (const std::bad_alloc&) {  // the temporary is gone already
    return shownName(path) + ": out of memory";
  }
}

// A part's header as --merge reads it.
struct PartHeader {
  std::string file;
  std::vector<JsonMember> members;
  std::uint64_t part = 1, parts = 1;
};

// The first member of that key wins. A missing key gives an empty text, held in a static so that a
// reference can be returned; a header without a format therefore fails the format check like one
// of another program. The result refers into `header` and lives no longer than it does.
const std::string& valueOf(const PartHeader& header, const std::string& key) {
  for (const JsonMember& member : header.members) {
    if (member.key == key) return member.value;
  }
  static const std::string none;
  return none;
}

// A value as a message shows it: a NUL or a line break from the file escaped.
std::string shownValue(const PartHeader& header, const std::string& key) { return shownText(valueOf(header, key)); }

std::string named(const PartHeader& h) {
  return "part " + std::to_string(h.part) + " of " + std::to_string(h.parts) + " (" + shownName(h.file) + ")";
}

// Opens `reader` on the cells.npy of `entries` (the archive open in
// `file`) and reads up to its first cell; why it is not the `width` x
// `height` cells of a grid, or cannot be read.
std::optional<std::string> openCells(ZipEntryReader& reader, std::FILE* file, const std::vector<ZipEntry>& entries,
                                     int width, int height) {
  const ZipEntry* entry = findZipEntry(entries, cellsEntry);
  if (!entry) return std::string("no cells.npy");
  if (auto why = reader.open(file, *entry)) return why;
  std::string found;
  if (auto why = readNpyDict(reader, found)) return why;
  const auto rows = static_cast<std::uint64_t>(height), columns = static_cast<std::uint64_t>(width);
  if (found != npyDict(cellType, {rows, columns}) || reader.left() != rows * columns * sizeof(Cell)) {
    return "cells.npy is not the " + std::to_string(width) + " x " + std::to_string(height) +
           " cells its render.json gives";
  }
  return std::nullopt;
}

std::optional<std::string> readHeader(PartHeader& header, const std::string& path) {
  header.file = path;
  ReadFile file(nullptr, &std::fclose);
  if (auto why = openRegularFile(file, path)) return why;
  const auto notCells = [](const std::string& why) { return "not an archive of ifsmorph-export's cells: " + why; };
  std::vector<ZipEntry> entries;
  if (auto why = readZipDirectory(entries, file.get())) return notCells(*why);
  const ZipEntry* entry = findZipEntry(entries, headerEntry);
  if (!entry) return notCells("no render.json");
  if (!findZipEntry(entries, cellsEntry)) return notCells("no cells.npy");
  if (entry->size > maxHeaderBytes) return notCells("a render.json of more than 1 MB");
  std::string text(static_cast<std::size_t>(entry->size), '\0');
  ZipEntryReader reader;
  std::optional<std::string> why = reader.open(file.get(), *entry);
  if (!why) why = reader.read(&text[0], text.size());
  if (!why) why = parseJsonObject(header.members, text);
  if (why) return notCells("render.json: " + *why);
  if (valueOf(header, "format") != archiveFormat) return notCells("render.json is another program's");
  if (valueOf(header, "version") != archiveVersion) {
    return "render.json is of version " + shownValue(header, "version") + "; this program reads version " +
           archiveVersion;
  }
  std::vector<std::string> keys = {"program", "input", "list", "sets", "params", "part", exposureKey};
  for (const PictureOption& p : kept(ExportOptions())) keys.push_back(key(p));
  for (const std::string& key : keys) {
    if (std::none_of(header.members.begin(), header.members.end(),
                     [&key](const JsonMember& m) { return m.key == key; })) {
      return notCells("render.json has no \"" + key + "\"");
    }
  }
  ExportOptions part;
  if (auto refused = applyOption(part, "--part", valueOf(header, "part"))) {
    return "render.json: part " + shownValue(header, "part") + ": " + shownText(*refused);
  }
  header.part = part.part;
  header.parts = part.parts;
  // The cells are checked against render.json's size before anything is
  // allocated for that size: what the merge takes is bounded by the files.
  for (const char* option : {"--size", "--supersample"}) {
    const std::string& value = valueOf(header, option + 2);
    if (value.empty()) continue;  // not given: the default
    if (auto refused = applyOption(part, option, value)) {
      return "render.json: " + std::string(option) + " " + shownText(value) + ": " + shownText(*refused);
    }
  }
  const int k = part.densitySettings.supersample;
  return openCells(reader, file.get(), entries, part.width * k, part.height * k);
}

// Why `other` is not a part of the render `first` is, or nothing.
std::optional<std::string> difference(const PartHeader& other, const PartHeader& first) {
  if (valueOf(other, "program") != valueOf(first, "program")) {
    return named(other) + " was drawn by " + shownValue(other, "program") + ", " + named(first) + " by " +
           shownValue(first, "program");
  }
  for (const PictureOption& p : kept(ExportOptions())) {
    const std::string& value = valueOf(other, key(p));
    if (changesSamples(p) && value != valueOf(first, key(p))) {
      return named(other) + " has " + p.option + " " + shownText(value) + ", " + named(first) + " " +
             shownValue(first, key(p));
    }
  }
  if (valueOf(other, "sets") != valueOf(first, "sets")) {
    return named(other) + " is of other keyframes than " + named(first) + ": the frame's parameter sets differ";
  }
  if (other.parts != first.parts) {
    return named(other) + " is one of " + std::to_string(other.parts) + " parts, " + named(first) + " one of " +
           std::to_string(first.parts);
  }
  return std::nullopt;
}

// "part 3 of 3 is missing", "parts 2 and 5 of 5 are missing", "parts 2, 3,
// 4, 5, 6 and 10 more of 20 are missing".
std::string missingParts(const std::vector<std::uint64_t>& missing, std::uint64_t parts) {
  constexpr std::size_t listed = 5;
  if (missing.size() == 1) return "part " + std::to_string(missing[0]) + " of " + std::to_string(parts) + " is missing";
  const std::size_t shown = std::min(missing.size(), listed);
  std::string list;
  for (std::size_t i = 0; i < shown; ++i) {
    // The word "and" precedes the last number only if the list is complete. Cut short, it is left
    // for the count: parts 2 to 8 missing gives "2, 3, 4, 5, 6 and 2 more". The list must not be
    // empty.
    list += (i == 0 ? "" : i + 1 == shown && shown == missing.size() ? " and " : ", ") + std::to_string(missing[i]);
  }
  if (missing.size() > shown) list += " and " + std::to_string(missing.size() - shown) + " more";
  return "parts " + list + " of " + std::to_string(parts) + " are missing";
}

}  // namespace

bool isArchivePath(const std::string& path) { return endsWithIgnoringCase(path, ".npz"); }

std::optional<std::string> partsFault(const ExportOptions& o) {
  const bool archive = isArchivePath(outputKind(o));
  if (!o.merge.empty()) {
    if (!o.input.empty()) return shownName(o.input) + ": --merge takes the parts' cells, not keyframes";
    const std::vector<PictureOption> options = kept(o);
    for (const std::string& option : o.given) {
      const bool samples = std::any_of(options.begin(), options.end(), [&option](const PictureOption& p) {
        return changesSamples(p) && option == p.option;
      });
      if (samples || std::find(std::begin(drawnOnly), std::end(drawnOnly), option) != std::end(drawnOnly)) {
        return option + ": --merge takes the samples from the parts, as they were drawn";
      }
    }
  }
  if (given(o, "--part")) {
    if (!o.density) return "--part: belongs to the density picture, which --quality (or --preset) selects";
    if (!archive) {
      return "--part " + std::to_string(o.part) + "/" + std::to_string(o.parts) +
             ": writes its share of the cells to -o NAME.npz, not a picture";
    }
  }
  if (archive && !o.density) return shownName(o.output) + ": holds a density picture's cells: give --quality too";
  if (archive && o.frameRange) return shownName(o.output) + ": holds the cells of one frame: give --frame N";
  return std::nullopt;
}

std::optional<std::string> planMerge(MergePlan& plan, ExportOptions& options) {
  std::vector<PartHeader> parts(options.merge.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (auto why = readHeader(parts[i], options.merge[i])) return shownName(options.merge[i]) + ": " + *why;
  }
  const PartHeader& first = parts[0];
  for (const PartHeader& other : parts) {
    if (auto why = difference(other, first)) return why;
  }
  std::vector<const PartHeader*> order;
  for (const PartHeader& p : parts) order.push_back(&p);
  std::stable_sort(order.begin(), order.end(),
                   [](const PartHeader* a, const PartHeader* b) { return a->part < b->part; });
  std::vector<std::uint64_t> missing;
  std::uint64_t next = 1;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && order[i]->part == order[i - 1]->part) {
      return "part " + std::to_string(order[i]->part) + " of " + std::to_string(first.parts) + " is given twice: " +
             shownName(order[i - 1]->file) + " and " + shownName(order[i]->file);
    }
    for (; next < order[i]->part; ++next) missing.push_back(next);
    next = order[i]->part + 1;
  }
  for (; next <= first.parts; ++next) missing.push_back(next);
  if (!missing.empty()) return missingParts(missing, first.parts);

  // As the parts were drawn: an option not given then (empty) is not given now either.
  for (const PictureOption& p : kept(options)) {
    const std::string& value = valueOf(first, key(p));
    if ((!changesSamples(p) && given(options, p.option)) || value.empty()) continue;
    if (auto refused = applyOption(options, p.option, value)) {
      return shownName(first.file) + ": render.json: " + p.option + " " + shownText(value) + ": " +
             shownText(*refused);
    }
    options.given.push_back(p.option);
  }
  plan.files.clear();
  for (const PartHeader* p : order) plan.files.push_back(p->file);
  plan.program = valueOf(first, "program");
  plan.input = valueOf(first, "input");
  plan.inputIsList = valueOf(first, "list") == "true";
  plan.sets = valueOf(first, "sets");
  plan.params = valueOf(first, "params");
  plan.exposure = std::strtod(valueOf(first, exposureKey).c_str(), nullptr);
  if (!(plan.exposure > 0 && std::isfinite(plan.exposure))) {
    return shownName(first.file) + ": render.json: " + exposureKey + " " + valueOf(first, exposureKey) +
           ": not an exposure";
  }
  return std::nullopt;
}

ExportOptions mergedOptions(const MergePlan& plan, const ExportOptions& options) {
  ExportOptions merged = options;
  if (!plan.files.empty() && merged.densitySettings.exposure <= 0) merged.densitySettings.exposure = plan.exposure;
  return merged;
}

CellSource mergedCells(const MergePlan& plan, const ExportOptions& options) {
  if (plan.files.empty()) return {};
  return [&plan, &options](Accumulator& acc) {
    return mergeCells(acc, plan, options.width, options.height, options.densitySettings.supersample);
  };
}

std::optional<std::string> mergeCells(Accumulator& acc, const MergePlan& plan, int width, int height,
                                      int supersample) {
  acc.width = width * supersample;
  acc.height = height * supersample;
  const std::size_t cells = static_cast<std::size_t>(acc.width) * static_cast<std::size_t>(acc.height);
  acc.cells.assign(cells, Cell{});
  std::vector<Cell> piece(std::min(cells, pieceCells));
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const std::string& path = plan.files[i];
    ReadFile file(nullptr, &std::fclose);
    if (auto why = openRegularFile(file, path)) return shownName(path) + ": " + *why;
    std::vector<ZipEntry> entries;
    std::optional<std::string> why = readZipDirectory(entries, file.get());
    ZipEntryReader reader;
    if (!why) why = openCells(reader, file.get(), entries, acc.width, acc.height);
    // The first part straight into the sum, the others added to it.
    for (std::size_t at = 0; !why && at < cells; at += piece.size()) {
      const std::size_t count = std::min(piece.size(), cells - at);
      Cell* into = i == 0 ? &acc.cells[at] : piece.data();
      why = reader.read(into, count * sizeof(Cell));
      if (!why && i > 0) addCells(&acc.cells[at], piece.data(), count);
      if (!why && interrupted()) return std::string("interrupted");
    }
    if (why) return shownName(path) + ": " + *why;
  }
  return std::nullopt;
}

DrawReport exportCells(const ParamSequence& seq, const ExportOptions& options, const DrawSettings& settings,
                       const MergePlan& plan, const std::string& params) {
  ProgressLine line;
  DensityJob job = densityJob(options, settings.jobs, &line);
  job.request.cells = mergedCells(plan, options);
  const bool merged = !plan.files.empty();
  DrawReport report;
  // The archive carries the run's exposure: a merge tones with it.
  if (merged) job.request.settings.exposure = mergedOptions(plan, options).densitySettings.exposure;
  report.error = resolveDensityExposure(job, seq, options.height);
  Accumulator acc;
  if (!report.error) report.error = densityCells(acc, seq, options.firstFrame, job);
  eraseProgress(line);
  if (report.error) return report;
  // A set with a number that is not finite has no text; its digest still names it.
  Render render{plan.program, plan.input, plan.sets, params, plan.inputIsList, job.request.settings.exposure};
  if (!merged) {
    render = {exportVersion, options.input, setsDigest(shareSets(seq, options.firstFrame, job.request)), params,
              options.inputIsList, job.request.settings.exposure};
  }
  report.error = writeCellArchive(options.output, acc, renderHeader(options, render));
  if (!report.error) report.handled = 1;
  return report;
}
