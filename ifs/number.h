#pragma once

#include <string>

#include "ifs/textfile.h"

enum class Scanned { number, notNumber, end };

// Reads one number as glibc's "%lg" conversion does and takes exactly the
// characters it takes: white space, then the longest run that could still
// begin a number, even when it turns out not to be one ("-", ".", "0x",
// "in" followed by another letter, ...). `text` receives what it took after
// the white space. Returns end when only white space was left.
Scanned scanNumber(TextSource& in, double& value, std::string& text);

// The shortest text that reads back as exactly `value` (what scanNumber
// takes): numbers printed for pasting into a parameter file lose nothing.
std::string shortestText(double value);
