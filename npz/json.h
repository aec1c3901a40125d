#pragma once

// JSON objects of plain members, each value a string, a number, true, false
// or null (no arrays, no objects inside): the header of an archive, which
// Python's json module, or any other, reads as it is.

#include <optional>
#include <string>
#include <vector>

struct JsonMember {
  std::string key;
  std::string value;  // a string's text (any bytes), or the number or word as written
  bool text = false;  // a string
};

// Whether `text` is a JSON number as written, with nothing else.
bool isJsonNumber(const std::string& text);

// The object, one member a line, in the order given.
std::string jsonObject(const std::vector<JsonMember>& members);

// The members of an object written so, in its order; the reason (with the
// byte where it is) when the text is not such an object or names a key twice.
std::optional<std::string> parseJsonObject(std::vector<JsonMember>& members, const std::string& text);
