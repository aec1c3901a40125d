/*
 * Redraws one line on standard error, going back to its start and clearing what a longer earlier
 * text left behind.
 */
#include "export/progress.h"

#include <cstdio>

double elapsed(const ProgressLine& line) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - line.start).count();
}

void showProgress(ProgressLine& line, const std::string& text, double rate, double left) {
  char rest[32] = "";
  // No rate means no estimate and no division by zero; 120 units left at 40 a second show 3.0 s.
  if (rate > 0) std::snprintf(rest, sizeof rest, "  %.1f s left", left / rate);
  std::fprintf(stderr, "\r%s%s\033[K", text.c_str(), rest);
  line.shown = true;
}

void eraseProgress(ProgressLine& line) {
  if (line.shown) std::fprintf(stderr, "\r\033[K");
}
