/*
 * Draws a run's progress on standard error in the way its destination can take. A ProgressLine
 * carries the state between calls: showProgress notes when it drew and how wide, and eraseProgress
 * uses that to clear the line. In place drawing ends without a newline, so other output would land
 * on the same line unless it is erased first.
 */
#include "export/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// How often the line may be drawn: a terminal's is read as it changes, a
// log's only shows the run is going on.
constexpr auto terminalEvery = std::chrono::milliseconds(100);
constexpr auto logEvery = std::chrono::seconds(10);

}  // namespace

ProgressTo progressTo() {
  if (!isatty(STDERR_FILENO)) return ProgressTo::log;
  // An unset TERM counts as a terminal, not as dumb.
  const char* term = std::getenv("TERM");
  return term && std::strcmp(term, "dumb") == 0 ? ProgressTo::dumb : ProgressTo::terminal;
}

double elapsed(const ProgressLine& line) {
  return std::chrono::duration<double>(ProgressLine::Clock::now() - line.start).count();
}

std::string durationText(double seconds) {
  if (seconds < 60) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
  }
  // The cap keeps the cast within range; fmin also turns a NaN into the cap.
  const auto s = static_cast<long long>(std::fmin(seconds, 1e15));
  // Running totals, cut down by % below: 18750 s is 312 minutes and 5 hours, and 312 % 60 gives "5
  // h 12 min".
  const long long minutes = s / 60, hours = minutes / 60, days = hours / 24;
  if (minutes < 60) return std::to_string(minutes) + " min " + std::to_string(s % 60) + " s";
  if (hours < 24) return std::to_string(hours) + " h " + std::to_string(minutes % 60) + " min";
  return std::to_string(days) + (days == 1 ? " day " : " days ") + std::to_string(hours % 24) + " h";
}

void showProgress(ProgressLine& line, const std::string& text, double rate, double left) {
  const auto now = ProgressLine::Clock::now();
  const ProgressLine::Clock::duration every =
      line.to == ProgressTo::log ? ProgressLine::Clock::duration(logEvery) : ProgressLine::Clock::duration(terminalEvery);
  // A terminal gets its first line at once, but a log waits even for that one, counted from the
  // start, so a run under ten seconds logs nothing.
  if ((line.shown || line.to == ProgressTo::log) && now - line.drawn < every) return;
  line.drawn = now;
  std::string shown = text;
  if (rate > 0) shown += "  " + durationText(left / rate) + " left";
  switch (line.to) {
    case ProgressTo::terminal:
      std::fprintf(stderr, "\r%s\033[K", shown.c_str());
      break;
    case ProgressTo::dumb:
      // The width never shrinks: after 30 characters, a text of 20 is padded with ten spaces that
      // cover the old tail.
      line.width = std::max(line.width, shown.size());
      std::fprintf(stderr, "\r%-*s", static_cast<int>(line.width), shown.c_str());
      break;
    case ProgressTo::log:
      std::fprintf(stderr, "%s\n", shown.c_str());
      break;
  }
  line.shown = true;
}

void eraseProgress(ProgressLine& line) {
  if (!line.shown || line.to == ProgressTo::log) return;
  if (line.to == ProgressTo::terminal) {
    std::fprintf(stderr, "\r\033[K");
  } else {
    // Spaces over the widest text drawn, then back to the first column for what is printed next.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(line.width), "");
  }
}
