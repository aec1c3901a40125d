#include "export/parts.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "density/sample.h"
#include "export/progress.h"
#include "export/version.h"
#include "ifs/shownname.h"
#include "ifs/suffix.h"
#include "npz/json.h"
#include "npz/npy.h"
#include "npz/zip.h"
#include "output/interrupt.h"
#include "output/partfile.h"

namespace {

constexpr const char* archiveFormat = "ifsmorph-export cells";
constexpr const char* archiveVersion = "2";
constexpr const char* headerEntry = "render.json";
constexpr const char* cellsEntry = "cells.npy";
constexpr std::size_t maxHeaderBytes = std::size_t{1} << 20;
// Cells go to the file and come back this many at a time: 8 MB, large
// enough for the disk, small enough to stay in the cache while its CRC is taken.
constexpr std::size_t pieceCells = std::size_t{1} << 20;

// A cell as numpy sees it: the record of Cell's two little-endian words.
constexpr const char* cellType = "[('hits', '<u4'), ('colour', '<u4')]";
static_assert(sizeof(Cell) == 8 && offsetof(Cell, hits) == 0 && offsetof(Cell, colour) == 4,
              "a cell is the hits, then the colour sum");

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File openToRead(const std::string& path) { return File(std::fopen(path.c_str(), "rb"), &std::fclose); }

// The shortest text that reads back as the same double.
std::string real(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// An option the header keeps, by its name without the dashes, with its
// value as the option takes it, so that the option's own check reads it back.
struct Kept {
  const char* key;
  bool samples;  // changes the samples: the same in every part, and not given with --merge
  bool number;   // a JSON number; else a string
  std::string (*value)(const ExportOptions& o);
};

const Kept kept[] = {
    {"size", true, false,
     [](const ExportOptions& o) { return std::to_string(o.width) + "x" + std::to_string(o.height); }},
    {"frame", true, true, [](const ExportOptions& o) { return std::to_string(o.firstFrame); }},
    {"quality", true, true, [](const ExportOptions& o) { return real(o.densitySettings.quality); }},
    {"supersample", true, true, [](const ExportOptions& o) { return std::to_string(o.densitySettings.supersample); }},
    {"seed", true, true, [](const ExportOptions& o) { return std::to_string(o.densitySettings.seed); }},
    {"color-speed", true, true, [](const ExportOptions& o) { return real(o.densitySettings.colorSpeed); }},
    {"fit", true, false,
     [](const ExportOptions& o) {
       return std::string(o.densitySettings.fit == DensitySettings::Fit::stretch ? "stretch" : "aspect");
     }},
    {"motion-blur", true, true, [](const ExportOptions& o) { return std::to_string(o.motionBlur); }},
    {"blend", true, false,
     [](const ExportOptions& o) { return std::string(o.blend.kind == BlendOptions::Kind::polar ? "polar" : "linear"); }},
    {"curve", true, false,
     [](const ExportOptions& o) {
       return std::string(o.blend.curve == BlendOptions::Curve::smooth ? "smooth" : "linear");
     }},
    {"frames-per-key", true, true, [](const ExportOptions& o) { return std::to_string(o.blend.timing.framesPerKey); }},
    {"hold", true, true, [](const ExportOptions& o) { return std::to_string(o.blend.timing.hold); }},
    {"filter", false, true, [](const ExportOptions& o) { return real(o.densitySettings.filter); }},
    {"brightness", false, true, [](const ExportOptions& o) { return real(o.densitySettings.brightness); }},
    {"exposure", false, true, [](const ExportOptions& o) { return real(o.densitySettings.exposure); }},
    {"contrast", false, true, [](const ExportOptions& o) { return real(o.densitySettings.contrast); }},
    {"gamma", false, true, [](const ExportOptions& o) { return real(o.densitySettings.gamma); }},
    {"gamma-threshold", false, true, [](const ExportOptions& o) { return real(o.densitySettings.gammaThreshold); }},
    {"vibrancy", false, true, [](const ExportOptions& o) { return real(o.densitySettings.vibrancy); }},
    {"highlight", false, true, [](const ExportOptions& o) { return real(o.densitySettings.highlight); }},
    {"background", false, false,
     [](const ExportOptions& o) {
       if (o.densitySettings.transparent) return std::string("transparent");
       char text[8];
       const std::uint8_t* rgb = o.densitySettings.background;
       std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
       return std::string(text);
     }},
    {"palette", false, false, [](const ExportOptions& o) { return o.densitySettings.palette; }},
    {"depth", false, true, [](const ExportOptions& o) { return std::to_string(o.densitySettings.depth); }},
};

// Options of drawing that --merge refuses besides the kept ones that change
// the samples (and the input, refused first).
const char* const drawnOnly[] = {"--preset", "--frames", "--every", "--part", "--print-params"};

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
};

std::string renderHeader(const ExportOptions& o, const Render& render) {
  std::vector<JsonMember> members = {
      {"format", archiveFormat, true},
      {"version", archiveVersion, false},
      {"program", render.program, true},
      {"input", render.input, true},
      {"sets", render.sets, true},
      {"params", render.params, true},
      {"part", std::to_string(o.part) + "/" + std::to_string(o.parts), true},
  };
  for (const Kept& k : kept) members.push_back({k.key, k.value(o), !k.number});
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
    // A signal meanwhile: the file is dropped, never left half-named.
    if (!why && interrupted()) why = "interrupted";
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

const std::string& valueOf(const PartHeader& header, const std::string& key) {
  for (const JsonMember& member : header.members) {
    if (member.key == key) return member.value;
  }
  static const std::string none;
  return none;
}

std::string named(const PartHeader& h) {
  return "part " + std::to_string(h.part) + " of " + std::to_string(h.parts) + " (" + shownName(h.file) + ")";
}

std::optional<std::string> readHeader(PartHeader& header, const std::string& path) {
  header.file = path;
  const File file = openToRead(path);
  if (!file) return "cannot read: " + errorText(errno);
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
    return "render.json is of version " + valueOf(header, "version") + "; this program reads version " +
           archiveVersion;
  }
  std::vector<std::string> keys = {"program", "input", "sets", "params", "part"};
  for (const Kept& k : kept) keys.emplace_back(k.key);
  for (const std::string& key : keys) {
    if (std::none_of(header.members.begin(), header.members.end(),
                     [&key](const JsonMember& m) { return m.key == key; })) {
      return notCells("render.json has no \"" + key + "\"");
    }
  }
  ExportOptions part;
  if (auto refused = applyOption(part, "--part", valueOf(header, "part"))) {
    return "render.json: part " + valueOf(header, "part") + ": " + *refused;
  }
  header.part = part.part;
  header.parts = part.parts;
  return std::nullopt;
}

// Why `other` is not a part of the render `first` is, or nothing.
std::optional<std::string> difference(const PartHeader& other, const PartHeader& first) {
  if (valueOf(other, "program") != valueOf(first, "program")) {
    return named(other) + " was drawn by " + valueOf(other, "program") + ", " + named(first) + " by " +
           valueOf(first, "program");
  }
  for (const Kept& k : kept) {
    if (k.samples && valueOf(other, k.key) != valueOf(first, k.key)) {
      return named(other) + " has --" + k.key + " " + valueOf(other, k.key) + ", " + named(first) + " " +
             valueOf(first, k.key);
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
    list += (i == 0 ? "" : i + 1 == shown && shown == missing.size() ? " and " : ", ") + std::to_string(missing[i]);
  }
  if (missing.size() > shown) list += " and " + std::to_string(missing.size() - shown) + " more";
  return "parts " + list + " of " + std::to_string(parts) + " are missing";
}

}  // namespace

bool isArchivePath(const std::string& path) { return endsWithIgnoringCase(path, ".npz"); }

std::optional<std::string> partsFault(const ExportOptions& o) {
  const bool archive = isArchivePath(o.output);
  if (!o.merge.empty()) {
    if (!o.input.empty()) return shownName(o.input) + ": --merge takes the parts' cells, not keyframes";
    for (const std::string& option : o.given) {
      const bool samples = std::any_of(std::begin(kept), std::end(kept), [&option](const Kept& k) {
        return k.samples && option == std::string("--") + k.key;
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

  for (const Kept& k : kept) {
    const std::string option = std::string("--") + k.key;
    if (!k.samples && given(options, option)) continue;
    if (auto refused = applyOption(options, option, valueOf(first, k.key))) {
      return shownName(first.file) + ": render.json: " + option + " " + valueOf(first, k.key) + ": " + *refused;
    }
  }
  plan.files.clear();
  for (const PartHeader* p : order) plan.files.push_back(p->file);
  plan.program = valueOf(first, "program");
  plan.input = valueOf(first, "input");
  plan.sets = valueOf(first, "sets");
  plan.params = valueOf(first, "params");
  return std::nullopt;
}

CellSource mergedCells(const MergePlan& plan, const ExportOptions& options) {
  if (plan.files.empty()) return {};
  return [&plan, &options](Accumulator& acc, std::int64_t) {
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
  const std::string dict =
      npyDict(cellType, {static_cast<std::uint64_t>(acc.height), static_cast<std::uint64_t>(acc.width)});
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const std::string& path = plan.files[i];
    const File file = openToRead(path);
    if (!file) return shownName(path) + ": cannot read: " + errorText(errno);
    std::vector<ZipEntry> entries;
    std::optional<std::string> why = readZipDirectory(entries, file.get());
    const ZipEntry* entry = why ? nullptr : findZipEntry(entries, cellsEntry);
    if (!why && !entry) why = "no cells.npy";
    ZipEntryReader reader;
    if (!why) why = reader.open(file.get(), *entry);
    std::string found;
    if (!why) why = readNpyDict(reader, found);
    if (!why && (found != dict || reader.left() != cells * sizeof(Cell))) {
      why = "cells.npy is not the " + std::to_string(acc.width) + " x " + std::to_string(acc.height) +
            " cells its render.json gives";
    }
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
                       const MergePlan& plan, const std::string& params, bool terminal) {
  ProgressLine line;
  DensityJob job = densityJob(options, settings.jobs, terminal ? &line : nullptr);
  job.cells = mergedCells(plan, options);
  const bool merged = !plan.files.empty();
  DrawReport report;
  // The archive carries the run's exposure: a merge tones with it.
  ExportOptions exposed = options;
  report.error = resolveExposure(job, seq, options.height);
  exposed.densitySettings.exposure = job.settings.exposure;
  Accumulator acc;
  if (!report.error) report.error = frameCells(acc, seq, options.firstFrame, job);
  eraseProgress(line);
  if (report.error) return report;
  // A set with a number that is not finite has no text; its digest still names it.
  Render render{plan.program, plan.input, plan.sets, params};
  if (!merged) render = {exportVersion, options.input, setsDigest(shareSets(seq, options.firstFrame, job)), params};
  report.error = writeCellArchive(options.output, acc, renderHeader(exposed, render));
  if (!report.error) report.handled = 1;
  return report;
}
