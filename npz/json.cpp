/*
 * Writes and reads flat JSON objects whose strings may hold arbitrary bytes. jsonObject sends keys
 * and text values through quote; parseJsonObject runs one Parser over the text, whose cursor moves
 * on through keys, colons and values until the closing brace. Numbers and words are kept as they
 * are written and not converted, so they come back character for character. Failures are returned
 * as text with the byte position, and members may by then hold what was read before the fault.
 */
#include "npz/json.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>

#include "ifs/shownname.h"

#include "ifs/utf8.h"

namespace {

// Bytes that are no UTF-8 (a file name of another encoding) as the lone
// surrogates U+DC80 ... U+DCFF, as Python's "surrogateescape" reads them:
// the text stays valid JSON, and reads back as the same bytes.
void quote(std::string& out, const std::string& text) {
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    const std::size_t length = utf8At(text, at).length;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || length == 0) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", length == 0 ? 0xDC00 + byte : byte);
      out += escaped;
    } else {
      out.append(text, at, length);  // UTF-8 as it is
      at += length;
      continue;
    }
    ++at;
  }
  out += '"';
}

// A cursor over `text`, which is held by reference, so the string must outlive the parser. The
// methods that return an optional give nothing on success and leave `at` just past what they read,
// or give the reason with the position reached.
struct Parser {
  const std::string& text;
  std::size_t at = 0;

  std::string fault(const std::string& what) const { return what + " at byte " + std::to_string(at); }
  bool more() const { return at < text.size(); }
  // The '\0' past the end matches none of the characters the grammar looks for, so callers can
  // test peek without a bounds check.
  char peek() const { return more() ? text[at] : '\0'; }
  void space() {
    while (more() && std::strchr(" \t\n\r", text[at])) ++at;
  }
  bool digits() {
    const std::size_t start = at;
    while (more() && text[at] >= '0' && text[at] <= '9') ++at;
    return at > start;
  }

  std::optional<std::string> hex4(std::uint32_t& code) {
    code = 0;
    for (int i = 0; i < 4; ++i, ++at) {
      const char c = peek();
      const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (v < 0) return fault("a \\u escape without four hex digits");
      code = code << 4 | static_cast<std::uint32_t>(v);
    }
    return std::nullopt;
  }

  std::optional<std::string> string(std::string& out) {
    out.clear();
    if (peek() != '"') return fault("no string");
    ++at;
    for (;;) {
      if (!more()) return fault("a string that does not end");
      const char c = text[at++];
      if (c == '"') return std::nullopt;
      if (static_cast<unsigned char>(c) < 0x20) return fault("a control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = peek();
      ++at;
      // The two tables run in step: "n" is at index 5 of plain, a line feed at index 5 of meant.
      // The test for '\0' is needed because strchr would otherwise find the table's own
      // terminator.
      static const char plain[] = "\"\\/bfnrt", meant[] = "\"\\/\b\f\n\r\t";
      if (const char* p = e != '\0' ? std::strchr(plain, e) : nullptr) {
        out += meant[p - plain];
      } else if (e == 'u') {
        std::uint32_t code;
        if (auto why = hex4(code)) return why;
        if (code >= 0xD800 && code < 0xDC00) {  // the first half of a pair
          std::uint32_t low;
          if (peek() != '\\' || (++at, peek() != 'u')) return fault("half a surrogate pair");
          ++at;
          if (auto why = hex4(low)) return why;
          if (low < 0xDC00 || low >= 0xE000) return fault("half a surrogate pair");
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC80 && code < 0xDD00) {  // an escaped byte, as quote writes it
          // Appended as one raw byte and not encoded: 0xDCE9 gives back 0xE9.
          out += static_cast<char>(code - 0xDC00);
          continue;
        } else if (code >= 0xDC00 && code < 0xE000) {
          return fault("half a surrogate pair");
        }
        appendUtf8(out, code);
      } else {
        return fault("an unknown escape");
      }
    }
  }

  std::optional<std::string> value(JsonMember& member) {
    const std::size_t start = at;
    if (peek() == '"') {
      member.text = true;
      return string(member.value);
    }
    member.text = false;
    for (const char* word : {"true", "false", "null"}) {
      if (text.compare(at, std::strlen(word), word) == 0) {
        at += std::strlen(word);
        member.value = word;
        return std::nullopt;
      }
    }
    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    if (peek() == '-') ++at;
    // A leading 0 ends the whole part, so of "01" just the "0" is read and the caller finds the
    // "1" left over.
    if (peek() == '0') {
      ++at;
    } else if (!digits()) {
      return fault(peek() == '[' || peek() == '{' ? "an array or object, not a plain value" : "no value");
    }
    if (peek() == '.') {
      ++at;
      if (!digits()) return fault("a number without digits after its point");
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at;
      if (peek() == '+' || peek() == '-') ++at;
      if (!digits()) return fault("a number without digits in its exponent");
    }
    member.value = text.substr(start, at - start);
    return std::nullopt;
  }
};

}  // namespace

bool isJsonNumber(const std::string& text) {
  Parser p{text};
  JsonMember member;
  // The first character rules out strings and the words that value also accepts. The positions
  // must be compared last, once value has moved the cursor: "40x30" stops at 2 of 5.
  return !text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9')) && !p.value(member) &&
         p.at == text.size();
}

std::string jsonObject(const std::vector<JsonMember>& members) {
  std::string out = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    out += i == 0 ? "\n  " : ",\n  ";
    quote(out, members[i].key);
    out += ": ";
    if (members[i].text) {
      quote(out, members[i].value);
    } else {
      // Goes out unquoted and unchecked, so the caller must supply a valid number or word.
      out += members[i].value;
    }
  }
  return out + "\n}\n";
}

std::optional<std::string> parseJsonObject(std::vector<JsonMember>& members, const std::string& text) {
  members.clear();
  std::set<std::string> keys;  // a duplicate found in log n, not n
  Parser p{text};
  p.space();
  if (p.peek() != '{') return p.fault("no JSON object");
  ++p.at;
  p.space();
  if (p.peek() == '}') {
    ++p.at;
  } else {
    for (;;) {
      JsonMember member;
      p.space();
      const std::size_t keyAt = p.at;
      if (auto why = p.string(member.key)) return why;
      if (!keys.insert(member.key).second) {
        p.at = keyAt;
        return p.fault("the key \"" + shownText(member.key) + "\" twice");
      }
      p.space();
      if (p.peek() != ':') return p.fault("no colon after a key");
      ++p.at;
      p.space();
      if (auto why = p.value(member)) return why;
      members.push_back(member);
      p.space();
      if (p.peek() == '}') {
        ++p.at;
        break;
      }
      if (p.peek() != ',') return p.fault("no comma between members");
      // After a comma the loop asks for a key, so a comma before the closing brace is refused with
      // "no string".
      ++p.at;
    }
  }
  p.space();
  if (p.more()) return p.fault("more after the object");
  return std::nullopt;
}
