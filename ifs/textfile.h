#pragma once

#include <optional>
#include <string>

// Reads the whole of a regular file into `text`. Returns why it could not:
// a missing file, a directory, or anything that is not a regular file (a
// FIFO would block the reader until something wrote to it).
std::optional<std::string> readRegularFile(const std::string& path, std::string& text);
