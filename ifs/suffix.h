#pragma once

#include <string>

// Whether `path` ends in `suffix`, letters compared without regard to their
// ASCII case: how every program here tells a file's kind by its name
// (".txt" lists, ".png" pictures, ".mp4" videos, also as ".TXT", ".Mp4").
bool endsWithIgnoringCase(const std::string& path, const std::string& suffix);
