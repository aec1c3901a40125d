/*
 * Writes random parameter sets, either one at the output path itself or a run of consecutive seeds
 * into a folder with a list.txt. Below writeRandomSets an empty optional means success and a
 * string says why a step failed, so the first failure passes straight up, ends the run and becomes
 * exit status 1. What was written is reported on `out` only once the last file is done.
 */
#include "export/randomsets.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "blend/paramfile.h"
#include "export/frames.h"
#include "ifs/shownname.h"
#include "output/partfile.h"
#include "randomset/randomset.h"

namespace {

std::optional<std::string> writeSet(const std::string& path, std::uint64_t seed, int jobs) {
  if (auto why = writeParamFile(path, randomSet(seed, jobs).set, randomSetComment(seed))) {
    return shownName(path) + ": " + *why;
  }
  return std::nullopt;
}

std::optional<std::string> writeSets(const ExportOptions& options, std::FILE* out) {
  const int jobs = usableCores();
  if (options.count == 0) {
    if (auto why = writeSet(options.output, options.randomSeed, jobs)) return why;
    std::fprintf(out, "wrote random set %llu to %s\n", static_cast<unsigned long long>(options.randomSeed),
                 shownName(options.output).c_str());
    return std::nullopt;
  }
  std::error_code ec;
  std::filesystem::create_directories(options.output, ec);
  if (ec) return shownName(options.output) + ": cannot make the folder: " + ec.message();
  const std::filesystem::path folder(options.output);
  std::string list;
  for (int i = 0; i < options.count; ++i) {
    // Unsigned addition, so a run past the largest 64-bit seed goes on from 0. Seed 7 with a count
    // of 3 gives random-7.ifs, random-8.ifs and random-9.ifs.
    const std::uint64_t seed = options.randomSeed + static_cast<std::uint64_t>(i);
    const std::string name = "random-" + std::to_string(seed) + ".ifs";
    if (auto why = writeSet((folder / name).string(), seed, jobs)) return why;
    list += name + "\n";
  }
  // Written last: a set that fails returns before this, and the sets already written stay in the
  // folder.
  const std::string listPath = (folder / "list.txt").string();
  if (auto why = writeWholeFile(listPath, list)) return shownName(listPath) + ": " + *why;
  const std::uint64_t last = options.randomSeed + static_cast<std::uint64_t>(options.count - 1);
  std::fprintf(out, "wrote random sets %llu to %llu and their list.txt to %s\n",
               static_cast<unsigned long long>(options.randomSeed), static_cast<unsigned long long>(last),
               shownName(options.output).c_str());
  return std::nullopt;
}

}  // namespace

int writeRandomSets(const ExportOptions& options, std::FILE* out, std::FILE* err) {
  if (auto why = writeSets(options, out)) {
    std::fprintf(err, "Error: %s\n", why->c_str());
    return 1;
  }
  return 0;
}
