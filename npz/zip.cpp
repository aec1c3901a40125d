/*
 * Writes zip archives with their sizes in zip64 form, and reads archives back through their
 * central directory. Writing runs startZip, then beginZipEntry, writeZipEntry and endZipEntry for
 * each entry, then finishZip; the ZipWriter carries the file offset, the open entry's remaining
 * bytes and the list the directory is built from. Reading starts at the file's end:
 * readZipDirectory finds the end record, follows it to the directory and fills a list, and a
 * ZipEntryReader then opens one entry of it. Functions that can fail return a reason, and an empty
 * optional means success.
 */
#include "npz/zip.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "output/partfile.h"

namespace {

constexpr std::uint32_t localSignature = 0x04034b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::uint32_t end64Signature = 0x06064b50;
constexpr std::uint32_t locatorSignature = 0x07064b50;
constexpr std::uint32_t endSignature = 0x06054b50;
// The fixed part of each record, signature included; names, extra fields and comments come on top.
constexpr std::size_t localBytes = 30, centralBytes = 46, end64Bytes = 56, locatorBytes = 20, endBytes = 22;
constexpr std::uint16_t zip64Tag = 0x0001;
constexpr std::uint32_t saturated = 0xFFFFFFFF;  // the 32-bit field's value is in the zip64 record
constexpr std::uint16_t version = 45;            // 4.5: zip64
// The high byte 3 means Unix, which tells readers to take the upper half of the external
// attributes as a file mode.
constexpr std::uint16_t madeOnUnix = 3 << 8 | version;
constexpr std::uint32_t regularFile = 0100644u << 16;  // -rw-r--r--, as unzip makes it
// 1980-01-01 00:00, the first time the format can say: the same archive
// for the same cells, whenever they were drawn.
constexpr std::uint16_t dosTime = 0, dosDate = 1 << 5 | 1;

// Zip numbers are little-endian whatever the machine: 0x1234 is appended as 34 12. Bits above the
// field's width are dropped, so the caller brings a value that fits.
void put16(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 2; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}
void put32(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}
void put64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}

// What the local and the central header of an entry both hold, in the same
// order: the version needed, the flags, the method, the time, the CRC-32,
// the sizes (in the zip64 field) and the lengths of the name and the extra
// field.
void putEntryFields(std::string& out, std::uint32_t crc, std::size_t nameLength, std::size_t extraLength) {
  // These fields take 26 bytes, so with the 4-byte signature a local header is 30 bytes long and
  // its CRC-32 starts at byte 14, where endZipEntry seeks. A field added or moved here breaks that
  // offset.
  put16(out, version);
  put16(out, 0);  // flags
  put16(out, 0);  // stored
  put16(out, dosTime);
  put16(out, dosDate);
  put32(out, crc);
  put32(out, saturated);
  put32(out, saturated);
  put16(out, nameLength);
  put16(out, extraLength);
}

// Goes from the last byte down, so the bytes 34 12 give 0x1234. It checks no bounds: the caller
// must know that all the bytes are there.
std::uint64_t little(const std::uint8_t* at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | at[i];
  return v;
}

// Reads errno, so it has to come straight after the call that failed.
std::string cannotWrite() { return "cannot write: " + errorText(errno); }

std::optional<std::string> put(ZipWriter& zip, const void* data, std::size_t bytes) {
  if (std::fwrite(data, 1, bytes, zip.file) != bytes) return cannotWrite();
  // Moves on only after a full write, because this offset becomes the next header's recorded
  // position and the place endZipEntry seeks back to.
  zip.at += bytes;
  return std::nullopt;
}

std::optional<std::string> put(ZipWriter& zip, const std::string& bytes) {
  return put(zip, bytes.data(), bytes.size());
}

// Exactly `bytes` at `offset`, or why not: a file that ends first is not whole.
std::optional<std::string> readAt(std::FILE* file, std::uint64_t offset, void* out, std::size_t bytes) {
  // Cleared so that an old error is not taken for this one: a read that merely meets the file's
  // end leaves it 0 and gets the other message.
  errno = 0;
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0 || std::fread(out, 1, bytes, file) != bytes) {
    if (std::ferror(file) || errno != 0) return "cannot read: " + errorText(errno != 0 ? errno : EIO);
    return std::string("not a whole zip archive: it ends early");
  }
  return std::nullopt;
}

// The zip64 extra field's values replace those of the 32-bit fields that
// hold 0xFFFFFFFF, in this order.
std::optional<std::string> takeZip64(const std::uint8_t* extra, std::size_t length, ZipEntry& entry) {
  // The extra field is a run of blocks, each a 2-byte tag, a 2-byte size and that many bytes of
  // data; blocks with other tags are stepped over.
  for (std::size_t at = 0; at + 4 <= length;) {
    const auto tag = static_cast<std::uint16_t>(little(extra + at, 2));
    const std::size_t size = little(extra + at + 2, 2);
    // A block that claims more than is left ends the walk. That matters only if a value is still
    // missing, which the check after the loop finds.
    if (at + 4 + size > length) break;
    if (tag == zip64Tag) {
      const std::uint8_t* field = extra + at + 4;
      std::size_t left = size;
      for (std::uint64_t* value : {&entry.size, &entry.packed, &entry.header}) {
        // Only saturated fields have a value in the block. With size and header saturated but
        // packed 100, the first 8 bytes go to size and the next 8 to header.
        if (*value != saturated) continue;
        if (left < 8) return "a zip64 field too short for " + entry.name;
        *value = little(field, 8);
        field += 8;
        left -= 8;
      }
      return std::nullopt;
    }
    at += 4 + size;
  }
  // Without the block a saturated field has no real value, and taking it as 4294967295 would be
  // wrong.
  if (entry.size == saturated || entry.packed == saturated || entry.header == saturated) {
    return "no zip64 field for the sizes of " + entry.name;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> startZip(ZipWriter& zip, std::FILE* file) {
  // The archive may start anywhere in the file, but the offsets it records count from the file's
  // start.
  const off_t at = ftello(file);
  if (at < 0) return cannotWrite();
  zip = ZipWriter{};
  zip.file = file;
  zip.at = static_cast<std::uint64_t>(at);
  return std::nullopt;
}

std::optional<std::string> beginZipEntry(ZipWriter& zip, const std::string& name, std::uint64_t size) {
  // Recorded before the header is written, while zip.at is still the header's own offset. The
  // CRC-32 starts from 0.
  zip.entries.push_back({name, zip.at, size, 0});
  zip.left = size;
  zip.open = true;
  // The sizes are known, so they go in the zip64 field now; the CRC-32
  // is written over its place when the bytes are done.
  std::string header;
  put32(header, localSignature);
  // The extra field's 20 bytes are a 4-byte tag and size, then two 8-byte sizes. The 0 holds the
  // CRC-32's place.
  putEntryFields(header, 0, name.size(), 20);
  header += name;
  put16(header, zip64Tag);
  put16(header, 16);
  put64(header, size);  // unpacked
  put64(header, size);  // packed
  return put(zip, header);
}

std::optional<std::string> writeZipEntry(ZipWriter& zip, const void* data, std::size_t bytes) {
  // Checked before anything is written, so a refused call leaves the file and the counts as they
  // were.
  if (!zip.open || bytes > zip.left) return "an entry written past its size";
  ZipWriter::Entry& entry = zip.entries.back();
  // Carries on from the last call's value, so the pieces an entry is split into do not change its
  // CRC-32.
  entry.crc = static_cast<std::uint32_t>(crc32_z(entry.crc, static_cast<const Bytef*>(data), bytes));
  zip.left -= bytes;
  return put(zip, data, bytes);
}

std::optional<std::string> endZipEntry(ZipWriter& zip) {
  // An entry of size 0 passes with no writeZipEntry at all, and its CRC-32 stays 0.
  if (!zip.open || zip.left != 0) return "an entry ended before its size";
  zip.open = false;
  const ZipWriter::Entry& entry = zip.entries.back();
  std::string crc;
  put32(crc, entry.crc);
  // Writes directly and not through put, since these bytes replace old ones and zip.at must not
  // move. The second seek goes back to the end, where the next header or the directory is
  // appended.
  if (fseeko(zip.file, static_cast<off_t>(entry.header + 14), SEEK_SET) != 0 ||
      std::fwrite(crc.data(), 1, crc.size(), zip.file) != crc.size() ||
      fseeko(zip.file, static_cast<off_t>(zip.at), SEEK_SET) != 0) {
    return cannotWrite();
  }
  return std::nullopt;
}

std::optional<std::string> finishZip(ZipWriter& zip) {
  if (zip.open) return "an entry not ended";
  const std::uint64_t start = zip.at;
  std::string directory;
  for (const ZipWriter::Entry& entry : zip.entries) {
    put32(directory, centralSignature);
    put16(directory, madeOnUnix);
    // Eight bytes more than in the local header, for the entry's header offset: 4 + 3 * 8 = 28.
    putEntryFields(directory, entry.crc, entry.name.size(), 28);
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, regularFile);
    // The header's offset, saturated like the sizes, so that readers take the third zip64 value.
    put32(directory, saturated);
    directory += entry.name;
    put16(directory, zip64Tag);
    put16(directory, 24);
    put64(directory, entry.size);  // unpacked
    put64(directory, entry.size);  // packed
    put64(directory, entry.header);
  }
  const std::uint64_t count = zip.entries.size();
  const std::uint64_t end64 = start + directory.size();
  std::string end;
  put32(end, end64Signature);
  // The signature and this field are not counted: 56 - 12 = 44.
  put64(end, end64Bytes - 12);  // the record's size after this field
  put16(end, madeOnUnix);
  put16(end, version);
  put32(end, 0);  // this disk
  put32(end, 0);  // the directory's disk
  put64(end, count);
  put64(end, count);
  put64(end, directory.size());
  put64(end, start);
  put32(end, locatorSignature);
  put32(end, 0);  // the disk of the zip64 end record
  put64(end, end64);
  put32(end, 1);  // disks
  // The old end record, with what fits in it, for readers that know no zip64.
  put32(end, endSignature);
  put16(end, 0);
  put16(end, 0);
  // 70000 entries are written as 65535, the field's top, which sends zip64 readers to the record
  // above.
  put16(end, std::min<std::uint64_t>(count, 0xFFFF));
  put16(end, std::min<std::uint64_t>(count, 0xFFFF));
  put32(end, std::min<std::uint64_t>(directory.size(), saturated));
  put32(end, std::min<std::uint64_t>(start, saturated));
  put16(end, 0);  // comment
  // The file is neither flushed nor closed here, so a write error may still turn up when the
  // caller closes it.
  if (auto why = put(zip, directory)) return why;
  return put(zip, end);
}

std::optional<std::string> readZipDirectory(std::vector<ZipEntry>& entries, std::FILE* file) {
  // Entries are added as they are parsed, so after a failure the list may hold some of them; look
  // at the result first.
  entries.clear();
  if (fseeko(file, 0, SEEK_END) != 0) return "cannot read: " + errorText(errno);
  const off_t end = ftello(file);
  if (end < 0) return "cannot read: " + errorText(errno);
  const auto size = static_cast<std::uint64_t>(end);
  if (size < endBytes) return std::string("not a zip archive");
  // The end record closes the file, after a comment of up to 64 KB.
  const std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(size, endBytes + 0xFFFF));
  std::vector<std::uint8_t> last(tail);
  if (auto why = readAt(file, size - tail, last.data(), tail)) return why;
  std::size_t found = tail;
  // Goes backwards from the last place a 22-byte record fits, down to 0. The record's comment must
  // end exactly at the file's end, which rules out most chance signatures in a comment or in
  // packed data.
  for (std::size_t at = tail - endBytes + 1; at-- > 0;) {
    if (little(&last[at], 4) == endSignature && at + endBytes + little(&last[at + 20], 2) == tail) {
      found = at;
      break;
    }
  }
  if (found == tail) {
    // An archive's first entry and no end: the rest of it is missing.
    std::uint8_t first[4];
    // An empty result from readAt means the four bytes were read.
    if (!readAt(file, 0, first, 4) && little(first, 4) == localSignature) {
      return std::string("a zip archive cut short: it has no end record");
    }
    return std::string("not a zip archive");
  }
  const std::uint8_t* record = &last[found];
  // 0xFFFF is let through because it says the disk number is in the zip64 record.
  if (little(record + 4, 2) != 0 && little(record + 4, 2) != 0xFFFF) return std::string("a zip archive on several disks");
  std::uint64_t count = little(record + 10, 2);
  std::uint64_t directorySize = little(record + 12, 4);
  std::uint64_t directoryAt = little(record + 16, 4);
  // Turns an index in the tail into a file offset: with size 100000, tail 65557 and found 65535 it
  // is 99978, 22 bytes before the end.
  const std::uint64_t endAt = size - tail + found;
  // A zip64 locator just before it points at the zip64 end record.
  std::uint8_t locator[locatorBytes];
  // The size test comes first so that the subtraction cannot wrap below 0. With no locator there,
  // the old record's values stand.
  if (endAt >= locatorBytes + end64Bytes && !readAt(file, endAt - locatorBytes, locator, locatorBytes) &&
      little(locator, 4) == locatorSignature) {
    std::uint8_t end64[end64Bytes];
    if (auto why = readAt(file, little(locator + 8, 8), end64, end64Bytes)) return why;
    if (little(end64, 4) != end64Signature) return std::string("a zip64 locator that points at no zip64 end record");
    // The old record holds each value that fits, or its field's top.
    const auto agree = [](std::uint64_t old, std::uint64_t top, std::uint64_t value) {
      return old == top || old == value;
    };
    if (!agree(count, 0xFFFF, little(end64 + 32, 8)) || !agree(directorySize, saturated, little(end64 + 40, 8)) ||
        !agree(directoryAt, saturated, little(end64 + 48, 8))) {
      return std::string("zip end records that disagree");
    }
    count = little(end64 + 32, 8);
    directorySize = little(end64 + 40, 8);
    directoryAt = little(end64 + 48, 8);
  }
  // Subtracts where a sum of two 64-bit values could wrap. It also keeps the buffer allocated next
  // no bigger than the file.
  if (directoryAt > size || directorySize > size - directoryAt) return std::string("a zip directory past the file's end");
  std::vector<std::uint8_t> directory(static_cast<std::size_t>(directorySize));
  if (auto why = readAt(file, directoryAt, directory.data(), directory.size())) return why;
  // The count is not used to reserve memory: each entry takes at least 46 bytes of directory, so
  // too high a count ends as a damaged directory.
  for (std::size_t at = 0; entries.size() < count;) {
    if (at + centralBytes > directory.size() || little(&directory[at], 4) != centralSignature) {
      return std::string("a damaged zip directory");
    }
    const std::uint8_t* e = &directory[at];
    const std::size_t nameLength = little(e + 28, 2), extraLength = little(e + 30, 2);
    const std::size_t next = at + centralBytes + nameLength + extraLength + little(e + 32, 2);
    // Has to come before the name and the extra field are read from the buffer.
    if (next > directory.size()) return std::string("a damaged zip directory");
    ZipEntry entry;
    entry.flags = static_cast<std::uint16_t>(little(e + 8, 2));
    entry.method = static_cast<std::uint16_t>(little(e + 10, 2));
    entry.crc = static_cast<std::uint32_t>(little(e + 16, 4));
    entry.packed = little(e + 20, 4);
    entry.size = little(e + 24, 4);
    entry.header = little(e + 42, 4);
    entry.name.assign(reinterpret_cast<const char*>(e + centralBytes), nameLength);
    // The name is set before this call, since its messages use it.
    if (auto why = takeZip64(e + centralBytes + nameLength, extraLength, entry)) return why;
    // Entries lie before the directory, and deflate packs at most 1032
    // bytes into one: what an entry claims is bounded by the file's size.
    if (entry.header > directoryAt || entry.packed > directoryAt - entry.header ||
        (entry.method == 8 && entry.size / 1032 > entry.packed)) {
      return "a damaged zip directory: " + entry.name + " claims more than the archive holds";
    }
    entries.push_back(entry);
    at = next;
  }
  return std::nullopt;
}

const ZipEntry* findZipEntry(const std::vector<ZipEntry>& entries, const std::string& name) {
  // Of entries with the same name the first in the directory is found. The pointer goes into the
  // vector, and is good only until that is changed or destroyed.
  const auto found =
      std::find_if(entries.begin(), entries.end(), [&name](const ZipEntry& entry) { return entry.name == name; });
  return found == entries.end() ? nullptr : &*found;
}

ZipEntryReader::~ZipEntryReader() { end(); }

void ZipEntryReader::end() {
  // The flag is set only after inflateInit2 succeeds, so the inflater is freed once however often
  // this runs.
  if (inflating_) inflateEnd(&z_);
  inflating_ = false;
}

std::optional<std::string> ZipEntryReader::open(std::FILE* file, const ZipEntry& entry) {
  // Frees the inflater of an entry opened before, so one reader can be used again.
  end();
  file_ = file;
  entry_ = entry;
  if (entry.flags & 1) return entry.name + " is encrypted";
  if (entry.method != 0 && entry.method != 8) return entry.name + " is compressed with a method other than deflate";
  if (entry.method == 0 && entry.packed != entry.size) return entry.name + " is damaged: a stored entry of two sizes";
  std::uint8_t header[localBytes];
  if (auto why = readAt(file, entry.header, header, localBytes)) return why;
  if (little(header, 4) != localSignature) return "no zip entry where the directory puts " + entry.name;
  // Without a data descriptor (flag 3), the local header has the CRC-32 too.
  if (!(little(header + 6, 2) & 8) && little(header + 14, 4) != entry.crc) {
    return entry.name + " is damaged: its header's CRC-32 is not the directory's";
  }
  // Uses the local header's own lengths, as its extra field may differ from the directory's: this
  // writer makes it 20 bytes here and 28 there.
  const std::uint64_t data = entry.header + localBytes + little(header + 26, 2) + little(header + 28, 2);
  // read goes on from this position without seeking, so nothing else may move the file until the
  // entry is read.
  if (fseeko(file, static_cast<off_t>(data), SEEK_SET) != 0) return "cannot read: " + errorText(errno);
  left_ = entry.size;
  packed_ = entry.packed;
  crc_ = 0;
  if (entry.method == 8) {
    // Null allocators make zlib use its own, and no input is left over from an earlier entry.
    z_ = z_stream{};
    // Negative window bits mean raw deflate, without zlib's header and checksum, which is how zip
    // stores it.
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) return std::string("out of memory");
    inflating_ = true;
    in_.resize(std::size_t{1} << 16);
  }
  return std::nullopt;
}

std::optional<std::string> ZipEntryReader::inflateInto(std::uint8_t* out, std::size_t bytes) {
  z_.next_out = out;
  while (bytes > 0) {
    // Refills only once zlib has used up the buffer, and never past the entry's packed bytes. What
    // is left in the buffer serves the next call.
    if (z_.avail_in == 0 && packed_ > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(packed_, in_.size()));
      errno = 0;
      if (std::fread(in_.data(), 1, want, file_) != want) {
        return std::ferror(file_) ? "cannot read: " + errorText(errno != 0 ? errno : EIO)
                                  : "not a whole zip archive: it ends inside " + entry_.name;
      }
      packed_ -= want;
      z_.next_in = in_.data();
      z_.avail_in = static_cast<uInt>(want);
    }
    // avail_out is a uInt, so a bigger request is made in pieces of at most 1 GiB; next_out moves
    // on by itself.
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(bytes, 1u << 30));
    z_.avail_out = chunk;
    const int status = inflate(&z_, Z_NO_FLUSH);
    const std::size_t made = chunk - z_.avail_out;
    bytes -= made;
    // The stream's end before the size, a fault, or no input left to go on with.
    const bool stuck = made == 0 && z_.avail_in == 0 && packed_ == 0;
    // Z_BUF_ERROR alone is no fault: it says no progress was possible this time, and the loop may
    // still refill. The stuck test ends the loop when there is nothing to refill from.
    if ((status == Z_STREAM_END && bytes > 0) || (status != Z_STREAM_END && status != Z_OK && status != Z_BUF_ERROR) ||
        stuck) {
      return entry_.name + " is damaged: its deflated bytes do not inflate to its size";
    }
  }
  return std::nullopt;
}

std::optional<std::string> ZipEntryReader::read(void* out, std::size_t bytes) {
  if (bytes > left_) return entry_.name + " is shorter than its contents need";
  auto* to = static_cast<std::uint8_t*>(out);
  if (inflating_) {
    if (auto why = inflateInto(to, bytes)) return why;
  } else {
    errno = 0;
    if (std::fread(to, 1, bytes, file_) != bytes) {
      return std::ferror(file_) ? "cannot read: " + errorText(errno != 0 ? errno : EIO)
                                : "not a whole zip archive: it ends inside " + entry_.name;
    }
  }
  crc_ = static_cast<std::uint32_t>(crc32_z(crc_, to, bytes));
  left_ -= bytes;
  // Only the last byte brings the check, so a caller reading in pieces holds unchecked bytes until
  // left() is 0.
  if (left_ == 0 && crc_ != entry_.crc) return entry_.name + " is damaged: its CRC-32 is not the directory's";
  return std::nullopt;
}
