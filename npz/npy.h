#pragma once

// NumPy's .npy array files (format 1.0, as numpy.save writes a small header):
// a magic string, the version, the length of a Python dict's text giving the
// element type, the order and the shape, the dict padded with spaces to a
// multiple of 64 bytes, then the elements in C order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "npz/zip.h"

// The dict's text as numpy writes it for a C-ordered array of `shape`, whose
// elements are of `descr`, numpy's text of their type ("'<u4'", or
// "[('hits', '<u4'), ('colour', '<u4')]" for a record of two fields).
std::string npyDict(const std::string& descr, const std::vector<std::uint64_t>& shape);

// The header that puts `dict` before the elements.
std::string npyHeader(const std::string& dict);

// Reads a header (format 1, 2 or 3) from `in` and hands back its dict without
// the padding; the reason when it is no .npy header.
std::optional<std::string> readNpyDict(ZipEntryReader& in, std::string& dict);
