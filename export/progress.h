#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// Where standard error goes, as the progress line is drawn there.
enum class ProgressTo {
  terminal,  // redrawn in place, the rest of the old line erased with ESC [K
  dumb,      // TERM=dumb: redrawn in place, the rest blanked with spaces
  log,       // a file or a pipe: a plain line now and then
};

// Standard error's kind, now.
ProgressTo progressTo();

// A progress line on standard error: on a terminal redrawn at most ten
// times a second, in a log one line every ten seconds, so that a long run
// shows it is alive and a short one says nothing.
struct ProgressLine {
  using Clock = std::chrono::steady_clock;
  Clock::time_point start = Clock::now();
  Clock::time_point drawn = start;  // when it was last drawn
  bool shown = false;
  std::size_t width = 0;  // the longest text drawn, for a dumb terminal
  ProgressTo to = progressTo();
};

// Seconds since the line's start.
double elapsed(const ProgressLine& line);

// "4.2 s", "3 min 20 s", "5 h 12 min", "29 days 3 h".
std::string durationText(double seconds);

// Draws the line as `text`, then "  4.2 s left" for `left` more units at
// `rate` a second when the rate is known, unless it was drawn too recently.
void showProgress(ProgressLine& line, const std::string& text, double rate, double left);

// Clears the line from a terminal, if it was ever drawn there.
void eraseProgress(ProgressLine& line);
