#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The file names of frames in a folder. A name is a function of the frame
// alone, never of the range asked for, so that any chunking of a range into
// one folder gives one set of names, and --skip-existing finds them again.
//
// A pattern is printf-like with exactly one %d conversion, which may carry
// the 0 flag and a width of one or two digits ("%d", "%6d", "%06d"); "%%"
// is a percent sign; no other conversion. It names a file in the folder, so
// it has no "/", and it ends in ".png" or ".exr" (in any case): the kind of
// file each frame is.

// Six digits: frames up to 999999 sort by name; later ones are as wide as they need.
extern const char* const defaultFrameName;  // "frame-%06d.png"

// Why `pattern` cannot name frames; nothing when it can.
std::optional<std::string> frameNameFault(const std::string& pattern);

// The name of `frame` (0 or more) under a pattern frameNameFault accepts.
std::string frameName(const std::string& pattern, std::int64_t frame);
