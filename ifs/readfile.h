#pragma once

// Every file this program reads by name is opened here, and only when it is
// a regular file: a FIFO would keep the reader waiting for a writer for
// ever, a device may never end, a directory reads as nothing.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

using ReadFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Opens `path` for reading into `file`. Returns why it cannot: "is a
// directory", "not a regular file", a name with a NUL, or `cannot` and the
// system's reason ("cannot read: No such file or directory").
std::optional<std::string> openRegularFile(ReadFile& file, const std::string& path,
                                           const std::string& cannot = "cannot read");

// Why `path` may not be read (as openRegularFile says it), for a reader
// that opens it itself; nothing when it may.
std::optional<std::string> notReadable(const std::string& path, const std::string& cannot = "cannot read");
