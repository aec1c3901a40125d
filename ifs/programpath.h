#pragma once

#include <optional>
#include <string>

// Where execvp finds the program `name` (no "/" in it) along `searchPath`, a
// PATH value: the first "DIR/name" that is an executable regular file, an
// empty entry standing for the working folder ("./name"). Nothing when none is.
std::optional<std::string> findOnPath(const std::string& name, const std::string& searchPath);
