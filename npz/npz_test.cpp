/*
 * Tests the zip writer and reader, the .npy headers and the JSON objects by writing to temporary
 * files or strings and reading back. Most zip and .npy cases go through writeArchive, then
 * readZipDirectory, then a ZipEntryReader on one entry. Damaged input is made by changing single
 * bytes of a good archive at offsets fixed by the zip format, or by building the bytes by hand.
 * Many expectations are exact error texts, so rewording a message in the code means changing it
 * here too.
 */
#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "npz/json.h"
#include "npz/npy.h"
#include "npz/zip.h"

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// tmpfile's file is removed when it is closed, which the pointer's deleter does, so a test leaves
// nothing behind even when an ASSERT ends it early.
File scratch() { return File(std::tmpfile(), &std::fclose); }

struct Named {
  std::string name, bytes;
};

// An archive of `entries` starting at `start`, each entry written in pieces of `piece` bytes.
void writeArchive(std::FILE* file, const std::vector<Named>& entries, std::uint64_t start = 0,
                  std::size_t piece = 7) {
  // A failed ASSERT returns from this helper but not from the test that called it, which goes on
  // with an incomplete archive.
  ASSERT_EQ(fseeko(file, static_cast<off_t>(start), SEEK_SET), 0);
  ZipWriter zip;
  ASSERT_EQ(startZip(zip, file), std::nullopt);
  for (const Named& entry : entries) {
    // The size is declared before any data is written, and endZipEntry refuses an entry that has
    // not received that many bytes.
    ASSERT_EQ(beginZipEntry(zip, entry.name, entry.bytes.size()), std::nullopt);
    for (std::size_t at = 0; at < entry.bytes.size(); at += piece) {
      ASSERT_EQ(writeZipEntry(zip, entry.bytes.data() + at, std::min(piece, entry.bytes.size() - at)), std::nullopt);
    }
    ASSERT_EQ(endZipEntry(zip), std::nullopt);
  }
  ASSERT_EQ(finishZip(zip), std::nullopt);
  // Buffered bytes may meet a write error only now, so the flush is checked as well.
  ASSERT_EQ(std::fflush(file), 0);
}

// Uses EXPECT, since ASSERT needs a function that returns void. What a failed read does not fill
// in stays NUL, so the caller's comparison with the expected bytes fails too.
std::string readWhole(std::FILE* file, const ZipEntry& entry, std::size_t piece = 5) {
  ZipEntryReader reader;
  EXPECT_EQ(reader.open(file, entry), std::nullopt);
  std::string bytes(entry.size, '\0');
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const auto why = reader.read(&bytes[at], std::min(piece, bytes.size() - at));
    EXPECT_EQ(why, std::nullopt);
    if (why) break;
  }
  EXPECT_EQ(reader.left(), 0u);
  return bytes;
}

std::string fileBytes(std::FILE* file) {
  // The position at the end of the file gives its size; the second seek goes back to read from the
  // start.
  fseeko(file, 0, SEEK_END);
  std::string bytes(static_cast<std::size_t>(ftello(file)), '\0');
  fseeko(file, 0, SEEK_SET);
  EXPECT_EQ(std::fread(&bytes[0], 1, bytes.size(), file), bytes.size());
  return bytes;
}

File withBytes(const std::string& bytes) {
  File file = scratch();
  std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  std::fflush(file.get());
  return file;
}

// 9 and 1003 bytes: neither is a multiple of the default pieces of 7 and 5, so the last write and
// the last read are short ones.
const std::vector<Named> twoEntries = {{"render.json", "{\"a\": 1}\n"}, {"cells.npy", std::string(1000, 'x') + "end"}};

TEST(Zip, EntriesReadBackAsWrittenInAnyPieces) {
  // One byte at a time, a size that does not divide the entries evenly, and one larger than both
  // entries, which moves each in a single call.
  for (const std::size_t piece : {1, 7, 4096}) {
    SCOPED_TRACE(piece);
    File file = scratch();
    writeArchive(file.get(), twoEntries, 0, piece);
    std::vector<ZipEntry> entries;
    ASSERT_EQ(readZipDirectory(entries, file.get()), std::nullopt);
    ASSERT_EQ(entries.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(entries[i].name, twoEntries[i].name);
      EXPECT_EQ(entries[i].method, 0);
      EXPECT_EQ(entries[i].size, twoEntries[i].bytes.size());
      EXPECT_EQ(readWhole(file.get(), entries[i], piece), twoEntries[i].bytes);
    }
    // The pointer leads into the vector itself, and a name must match whole: "cells" does not find
    // "cells.npy".
    EXPECT_EQ(findZipEntry(entries, "cells.npy"), &entries[1]);
    EXPECT_EQ(findZipEntry(entries, "cells"), nullptr);
  }
}

TEST(Zip, TheSameEntriesMakeTheSameBytes) {
  File a = scratch(), b = scratch();
  // The 1003-byte entry takes 335 writes here and two in the next archive. Equal files show that
  // the way data is cut into calls leaves no trace in the output.
  writeArchive(a.get(), twoEntries, 0, 3);
  writeArchive(b.get(), twoEntries, 0, 1000);
  EXPECT_EQ(fileBytes(a.get()), fileBytes(b.get()));
}

// An archive whose entries start past 4 GB (after a hole, which takes no
// room on the disk): each offset needs its zip64 field.
TEST(Zip, OffsetsPast4GBAreKeptWhole) {
  // 5 GiB + 3 does not fit in 32 bits: cut to them it would be 1 GiB + 3, which the comparison
  // with entries[0].header would show.
  const std::uint64_t start = (std::uint64_t{5} << 30) + 3;
  File file = scratch();
  writeArchive(file.get(), twoEntries, start);
  std::vector<ZipEntry> entries;
  ASSERT_EQ(readZipDirectory(entries, file.get()), std::nullopt);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].header, start);
  EXPECT_GT(entries[1].header, start);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(readWhole(file.get(), entries[i]), twoEntries[i].bytes);
}

// The calls build on each other: a refused one must leave the writer as it was. If "de" were taken
// in part, the lone "d" after it would be one byte too many, and the entry could not be ended.
TEST(Zip, AnEntryTakesExactlyItsSize) {
  File file = scratch();
  ZipWriter zip;
  ASSERT_EQ(startZip(zip, file.get()), std::nullopt);
  ASSERT_EQ(beginZipEntry(zip, "a", 4), std::nullopt);
  EXPECT_EQ(writeZipEntry(zip, "abc", 3), std::nullopt);
  EXPECT_NE(endZipEntry(zip), std::nullopt);  // one byte short
  EXPECT_NE(writeZipEntry(zip, "de", 2), std::nullopt);  // one past
  EXPECT_NE(finishZip(zip), std::nullopt);  // the entry is still open
  EXPECT_EQ(writeZipEntry(zip, "d", 1), std::nullopt);
  EXPECT_EQ(endZipEntry(zip), std::nullopt);
  EXPECT_EQ(finishZip(zip), std::nullopt);
}

TEST(Zip, DamageIsFoundAndSaid) {
  File good = scratch();
  writeArchive(good.get(), twoEntries);
  const std::string bytes = fileBytes(good.get());
  // The first run of four x's lies in the data of cells.npy, as render.json has none, so offsets
  // from here change data and not headers.
  const std::size_t data = bytes.find("xxxx");
  struct Case {
    const char* what;
    std::string bytes;
    const char* directory;  // what readZipDirectory says, or "" when it reads
    const char* entry;      // what reading cells.npy says
  };
  std::string flipped = bytes;
  flipped[data + 10] = 'y';
  std::string noSignature = bytes;
  noSignature[bytes.find("PK\x01\x02")] = 'Q';
  std::string locator = bytes;
  // Counted from the end of the file: the end record without a comment is 22 bytes, the zip64
  // locator before it 20, and the locator's offset field starts at its byte 8.
  locator[bytes.size() - 22 - 20 + 8] ^= 1;  // the zip64 end record's offset
  std::string local = bytes;
  // The first "cells.npy" is the name in the entry's own header, which follows 30 fixed bytes; the
  // CRC-32 is at byte 14 of those. The directory's copy stays as it was, so the two disagree.
  local[bytes.find("cells.npy") - 30 + 14] ^= 1;  // the CRC-32 in the entry's own header
  std::string count = bytes;
  count[bytes.size() - 22 + 10] ^= 1;  // the old end record's count of entries
  const Case cases[] = {
      {"a byte of data", flipped, "", "cells.npy is damaged: its CRC-32 is not the directory's"},
      {"the entry's header", local, "", "cells.npy is damaged: its header's CRC-32 is not the directory's"},
      {"cut short", bytes.substr(0, bytes.size() - 1), "a zip archive cut short: it has no end record", ""},
      {"cut in its data", bytes.substr(0, data + 10), "a zip archive cut short: it has no end record", ""},
      {"no zip", "hello, this is not a zip archive at all", "not a zip archive", ""},
      {"a directory entry's signature", noSignature, "a damaged zip directory", ""},
      {"the zip64 locator", locator, "a zip64 locator that points at no zip64 end record", ""},
      {"the old end record", count, "zip end records that disagree", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    File file = withBytes(c.bytes);
    std::vector<ZipEntry> entries;
    const auto why = readZipDirectory(entries, file.get());
    // A directory that must be refused ends the case here, as there are no entries to go on with.
    if (*c.directory) {
      EXPECT_EQ(why, std::string(c.directory));
      continue;
    }
    ASSERT_EQ(why, std::nullopt);
    ZipEntryReader reader;
    auto read = reader.open(file.get(), *findZipEntry(entries, "cells.npy"));
    // The entry's full 1003 bytes are asked for, because a CRC-32 over the data can be judged only
    // once all of it has been read.
    std::string out(1003, '\0');
    if (!read) read = reader.read(&out[0], out.size());
    EXPECT_EQ(read, std::string(c.entry));
  }
}

// A deflated entry as other zip writers make it: one raw deflate stream.
TEST(Zip, DeflatedEntriesInflate) {
  const std::string text(5000, 'z');
  // Room enough for a single deflate call with Z_FINISH to reach Z_STREAM_END, so no loop is
  // needed.
  std::string packed(compressBound(text.size()) + 16, '\0');
  z_stream z{};
  // Negative window bits make a raw stream without zlib's header and checksum, which is the form
  // zip entries hold.
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(&packed[0]);
  z.avail_out = static_cast<uInt>(packed.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  packed.resize(z.total_out);
  deflateEnd(&z);
  // The archive's layout by hand, as a writer without zip64 makes it.
  const auto le = [](std::uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
    return s;
  };
  const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), 5000));
  // The 26 bytes that the entry's own header and its directory record share: version needed,
  // flags, method 8 (deflate), time and date, CRC-32, packed and full size, then the lengths of
  // the name and the extra field.
  const std::string common = le(20, 2) + le(0, 2) + le(8, 2) + le(0, 4) + le(crc, 4) + le(packed.size(), 4) +
                             le(text.size(), 4) + le(1, 2) + le(0, 2);
  const std::string local = "PK\x03\x04" + common + "z" + packed;
  const std::string central = std::string("PK\x01\x02") + le(20, 2) + common + le(0, 2) + le(0, 2) + le(0, 2) +
                              le(0, 4) + le(0, 4) + "z";
  // The directory begins right after the one local entry, so its offset is local.size().
  const std::string end = std::string("PK\x05\x06") + le(0, 4) + le(1, 2) + le(1, 2) + le(central.size(), 4) +
                          le(local.size(), 4) + le(0, 2);
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged);
    std::string bytes = local + central + end;
    // Past the 30-byte header and the one-byte name, this hits the middle of the deflate stream
    // and leaves all headers intact, so the directory still reads and the entry still opens.
    if (damaged) bytes[30 + 1 + packed.size() / 2] ^= 0x55;
    File file = withBytes(bytes);
    std::vector<ZipEntry> entries;
    ASSERT_EQ(readZipDirectory(entries, file.get()), std::nullopt);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].method, 8);
    ZipEntryReader reader;
    ASSERT_EQ(reader.open(file.get(), entries[0]), std::nullopt);
    std::string out(5000, '\0');
    // Two halves make the reader carry its inflate state from one call to the next. `rest` keeps
    // the first failure, if there is one.
    const auto why = reader.read(&out[0], 2500);
    const auto rest = why ? why : reader.read(&out[2500], 2500);
    if (damaged) {
      // The text of the reason is left open, since a changed stream may fail to inflate or may
      // inflate to bytes with another CRC-32.
      EXPECT_NE(rest, std::nullopt);
    } else {
      EXPECT_EQ(rest, std::nullopt);
      EXPECT_EQ(out, text);
    }
  }
}

TEST(Npy, HeadersAlignTheElementsAndReadBack) {
  // Two dimensions, one (a tuple with a trailing comma), none, and one past 32 bits. For {3, 4}
  // the dict has 90 bytes; with 10 before it and a line break after it that is 101, padded to 128.
  for (const std::vector<std::uint64_t>& shape :
       std::vector<std::vector<std::uint64_t>>{{3, 4}, {7}, {}, {123456789012, 98765}}) {
    const std::string dict = npyDict("[('hits', '<u4'), ('colour', '<u4')]", shape);
    const std::string header = npyHeader(dict);
    SCOPED_TRACE(dict);
    EXPECT_EQ(header.size() % 64, 0u);
    EXPECT_EQ(header.back(), '\n');
    File file = scratch();
    writeArchive(file.get(), {{"a.npy", header + "data"}});
    std::vector<ZipEntry> entries;
    ASSERT_EQ(readZipDirectory(entries, file.get()), std::nullopt);
    ZipEntryReader reader;
    ASSERT_EQ(reader.open(file.get(), entries[0]), std::nullopt);
    std::string back;
    ASSERT_EQ(readNpyDict(reader, back), std::nullopt);
    EXPECT_EQ(back, dict);
    // The four bytes of "data" are still unread: readNpyDict must stop exactly where the elements
    // begin.
    EXPECT_EQ(reader.left(), 4u);
  }
  EXPECT_EQ(npyDict("'<u4'", {3, 4}), "{'descr': '<u4', 'fortran_order': False, 'shape': (3, 4), }");
  EXPECT_EQ(npyDict("'<u4'", {7}), "{'descr': '<u4', 'fortran_order': False, 'shape': (7,), }");
}

TEST(Npy, Version2HeadersAndOthersAreTold) {
  const std::string dict = "{'descr': '<u4', 'fortran_order': False, 'shape': (2,), }";
  struct Case {
    std::string bytes;
    std::optional<std::string> why;
  };
  // The explicit lengths 8 and 10 keep the NUL bytes, which would otherwise end the literals. The
  // first header is 12 + 58 = 70 bytes, no multiple of 64, and must still read. The last one
  // claims 0x7FFF = 32767 bytes of dict, far more than its entry holds.
  const Case cases[] = {
      {std::string("\x93NUMPY\x02\x00", 8) + static_cast<char>(dict.size() + 1) + std::string(3, '\0') + dict + "\n",
       std::nullopt},
      {"PK\x03\x04 not numpy at all", std::string("not a .npy array")},
      {std::string("\x93NUMPY\x01\x00\xff\x7f", 10) + dict, std::string("a .npy header longer than its file")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    File file = scratch();
    writeArchive(file.get(), {{"a.npy", c.bytes}});
    std::vector<ZipEntry> entries;
    ASSERT_EQ(readZipDirectory(entries, file.get()), std::nullopt);
    ZipEntryReader reader;
    ASSERT_EQ(reader.open(file.get(), entries[0]), std::nullopt);
    std::string back;
    EXPECT_EQ(readNpyDict(reader, back), c.why);
    if (!c.why) {
      EXPECT_EQ(back, dict);
    }
  }
}

TEST(Json, ObjectsReadBackAsWritten) {
  const std::vector<JsonMember> members = {
      {"format", "ifsmorph", true},
      {"quality", "1e+06", false},
      {"odd \"key\"", "back\\slash, tab\t, line\n, bell\x07, \xc3\xa9t\xc3\xa9", true},
      {"empty", "", true},
      {"yes", "true", false},
      // A file name of another encoding: a Latin-1 byte, half a sequence, a surrogate written out.
      {"input", "caf\xe9-\xc3-\xed\xa0\x80.ifs", true},
  };
  std::vector<JsonMember> back;
  const std::string written = jsonObject(members);
  // The lone 0xE9, the 0xC3 with no continuation byte and the three bytes of an encoded surrogate
  // are each escaped singly, while the valid é in the member before stays UTF-8.
  EXPECT_NE(written.find("\"caf\\udce9-\\udcc3-\\udced\\udca0\\udc80.ifs\""), std::string::npos) << written;
  ASSERT_EQ(parseJsonObject(back, written), std::nullopt);
  ASSERT_EQ(back.size(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(back[i].key, members[i].key);
    EXPECT_EQ(back[i].value, members[i].value);
    EXPECT_EQ(back[i].text, members[i].text);
  }
  // As other writers put it: no spaces, escapes of their own.
  ASSERT_EQ(parseJsonObject(back, "{\"a\":-0.5e-3,\"b\":\"\\u00e9\\ud83d\\ude00\\/\"}"), std::nullopt);
  ASSERT_EQ(back.size(), 2u);
  // The number's own spelling comes back, not a value worked out from it.
  EXPECT_EQ(back[0].value, "-0.5e-3");
  EXPECT_EQ(back[1].value, "\xc3\xa9\xf0\x9f\x98\x80/");
  ASSERT_EQ(parseJsonObject(back, " {} "), std::nullopt);
  // `back` held two members from the parse before, so this also shows that parsing clears the
  // vector first.
  EXPECT_TRUE(back.empty());
}

TEST(Json, NumbersAreToldFromOtherWords) {
  for (const char* number : {"0", "-1.5", "1e+06", "2.5E-3"}) EXPECT_TRUE(isJsonNumber(number)) << number;
  // Several of these begin as numbers and fail on what is left: "01" stops after the 0, "1 "
  // before the space, "40x30" at the x.
  for (const char* word : {"", "true", "null", "01", "1.", "40x30", "#000000", "aurora", "1 ", "+1", "inf"}) {
    EXPECT_FALSE(isJsonNumber(word)) << word;
  }
}

TEST(Json, WhatIsNoPlainObjectIsRefusedWhereItIs) {
  // The byte is where the parser stood when it gave up. For a control character or an unknown
  // escape that is one past the culprit: the \x01 at byte 7 is told as 8. A repeated key is told
  // at its opening quote.
  const std::pair<const char*, const char*> cases[] = {
      {"", "no JSON object at byte 0"},
      {"[1]", "no JSON object at byte 0"},
      {"{\"a\": [1]}", "an array or object, not a plain value at byte 6"},
      {"{\"a\": {}}", "an array or object, not a plain value at byte 6"},
      {"{\"a\": 1, \"a\": 2}", "the key \"a\" twice at byte 9"},
      {"{\"a\": 1} x", "more after the object at byte 9"},
      {"{\"a\": 01}", "no comma between members at byte 7"},
      {"{\"a\": 1.}", "a number without digits after its point at byte 8"},
      {"{\"a\": 1e}", "a number without digits in its exponent at byte 8"},
      {"{\"a\" 1}", "no colon after a key at byte 5"},
      {"{\"a\": \"x}", "a string that does not end at byte 9"},
      {"{\"a\": \"\\q\"}", "an unknown escape at byte 9"},
      {"{\"a\": \"\\ud800\"}", "half a surrogate pair at byte 13"},
      {"{\"a\": \"\x01\"}", "a control character in a string at byte 8"},
      {"{\"a\": nope}", "no value at byte 6"},
  };
  for (const auto& [text, why] : cases) {
    SCOPED_TRACE(text);
    std::vector<JsonMember> members;
    EXPECT_EQ(parseJsonObject(members, text), std::string(why));
  }
}

}  // namespace
