#pragma once

#include <chrono>
#include <string>

// A progress line on standard error, redrawn in place a few times a second
// (the caller only asks for it when standard error is a terminal).
struct ProgressLine {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  bool shown = false;
};

// Seconds since the line's start.
double elapsed(const ProgressLine& line);

// Redraws the line as `text`, then "  S s left" for `left` more units at
// `rate` a second when the rate is known.
void showProgress(ProgressLine& line, const std::string& text, double rate, double left);

// Clears the line, if it was ever drawn.
void eraseProgress(ProgressLine& line);
