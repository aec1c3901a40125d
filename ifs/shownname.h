#pragma once

#include <cstddef>
#include <string>

// The longest name a message shows whole.
constexpr std::size_t shownNameBytes = 160;

// A file name as a message shows it: whole when it is at most
// shownNameBytes, else its start and its end (where the folder and the
// suffix are) with "[...]" between, cut between UTF-8 characters. A list
// line of 100 MB then makes an error line of one screen line or two.
std::string shownName(const std::string& name);

// A message as a terminal shows it on one line and whole: each control
// character (a NUL, a line break, an escape) as \xNN, the rest as it is.
std::string shownText(const std::string& text);
