/*
 * Compares the tail of a path with a suffix, folding only A to Z.
 */
#include "ifs/suffix.h"

#include <algorithm>
#include <cstddef>

namespace {

char lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

}  // namespace

bool endsWithIgnoringCase(const std::string& path, const std::string& suffix) {
  // The size test must come first: a longer suffix would start the comparison before path.begin().
  return path.size() >= suffix.size() &&
         std::equal(suffix.begin(), suffix.end(), path.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return lower(a) == lower(b); });
}
