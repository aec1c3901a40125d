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
