#include "exr/exr.h"

#include <sys/stat.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>
#include <ImfVersion.h>
#include <Iex.h>
#include <half.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>

#include "ifs/readfile.h"
#include "output/partfile.h"

namespace {

// The temporary's stream as OpenEXR writes it. The first failure is kept:
// the library rewrites the table of line offsets in its destructor and
// swallows what goes wrong there.
class PartStream : public Imf::OStream {
 public:
  PartStream(std::FILE* file, const std::string& name) : Imf::OStream(name.c_str()), file_(file) {}

  void write(const char c[], int n) override {
    if (error || std::fwrite(c, 1, static_cast<std::size_t>(n), file_) != static_cast<std::size_t>(n)) fail();
  }
  // Never throws: the library asks for the place in its destructor too,
  // where an exception would end the process. A failure shows at the next write.
  std::uint64_t tellp() override {
    const off_t at = ftello(file_);
    if (at < 0 && !error) error = "cannot write: " + errorText(errno);
    return at < 0 ? 0 : static_cast<std::uint64_t>(at);
  }
  void seekp(std::uint64_t pos) override {
    if (error || fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) fail();
  }

  std::optional<std::string> error;

 private:
  [[noreturn]] void fail() {
    if (!error) error = "cannot write: " + errorText(errno != 0 ? errno : EIO);
    throw Iex::IoExc(*error);
  }

  std::FILE* file_;
};

// Compression runs on OpenEXR's one pool of threads for the process, of
// `threads` or, when the system refuses one (a process limit), none: then
// this thread compresses. Returns the threads there are.
int useThreads(int threads) {
  static std::mutex mutex;
  const std::lock_guard<std::mutex> hold(mutex);
  try {
    if (Imf::globalThreadCount() != threads) Imf::setGlobalThreadCount(threads);
  } catch (const std::system_error&) {
    Imf::setGlobalThreadCount(0);
  }
  return Imf::globalThreadCount();
}

// ZIP compresses blocks of 16 rows, each on a thread of its own: enough
// rows at once for every thread, twice over so that none waits.
constexpr int blockRows = 16;

void writePixels(Imf::OStream& stream, const ExrImage& image, int jobs) {
  Imf::Header header(image.width, image.height);
  header.compression() = Imf::ZIP_COMPRESSION;
  Imf::addChromaticities(header, Imf::Chromaticities());  // Rec. 709's primaries and D65: sRGB's
  const bool half = image.type == ExrType::half;
  const Imf::PixelType type = half ? Imf::HALF : Imf::FLOAT;
  static const char* const names[4] = {"R", "G", "B", "A"};
  for (const char* name : names) header.channels().insert(name, Imf::Channel(type));
  for (const auto& [name, text] : image.strings) header.insert(name, Imf::StringAttribute(text));

  const int threads = std::max(1, useThreads(jobs > 1 ? jobs : 0));
  Imf::OutputFile out(stream, header, threads > 1 ? threads : 0);
  const int rows = std::min(image.height, 2 * blockRows * threads);
  const std::size_t rowValues = 4 * static_cast<std::size_t>(image.width);
  std::vector<float> floats(rowValues * static_cast<std::size_t>(rows));
  std::vector<::half> halves(half ? floats.size() : 0);
  const std::size_t size = half ? sizeof(::half) : sizeof(float);
  const char* base = half ? reinterpret_cast<const char*>(halves.data()) : reinterpret_cast<const char*>(floats.data());
  for (int first = 0; first < image.height; first += rows) {
    const int count = std::min(rows, image.height - first);
    for (int i = 0; i < count; ++i) image.row(first + i, floats.data() + rowValues * static_cast<std::size_t>(i));
    if (half) std::copy(floats.begin(), floats.begin() + rowValues * static_cast<std::size_t>(count), halves.begin());
    const Imath::Box2i window(Imath::V2i(0, first), Imath::V2i(image.width - 1, first + count - 1));
    Imf::FrameBuffer buffer;
    for (int c = 0; c < 4; ++c) {
      buffer.insert(names[c], Imf::Slice::Make(type, base + c * size, window, 4 * size, rowValues * size));
    }
    out.setFrameBuffer(buffer);
    out.writePixels(count);
  }
}

// A file as OpenEXR reads it.
class ReadStream : public Imf::IStream {
 public:
  ReadStream(std::FILE* file, const std::string& name) : Imf::IStream(name.c_str()), file_(file) {}

  bool read(char c[], int n) override {
    if (std::fread(c, 1, static_cast<std::size_t>(n), file_) != static_cast<std::size_t>(n)) {
      throw Iex::InputExc(std::ferror(file_) ? "cannot read: " + errorText(errno) : std::string("cut short"));
    }
    return true;
  }
  std::uint64_t tellg() override {
    const off_t at = ftello(file_);
    if (at < 0) throw Iex::InputExc("cannot read: " + errorText(errno));
    return static_cast<std::uint64_t>(at);
  }
  void seekg(std::uint64_t pos) override {
    if (fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) throw Iex::InputExc("cannot read: " + errorText(errno));
  }

 private:
  std::FILE* file_;
};

// A name in a header, up to its NUL; false past `longest` bytes or the end.
bool readName(std::FILE* file, std::size_t longest, std::string& name) {
  name.clear();
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c == 0) return true;
    if (name.size() == longest) return false;
    name += static_cast<char>(c);
  }
  return false;
}

// Why the first header of the EXR in `file` may not go to OpenEXR, which
// takes an attribute's size as it is and allocates it before reading: each
// must fit in what is left of the file's `size` bytes.
std::optional<std::string> headerFault(std::FILE* file, std::uint64_t size) {
  std::uint8_t start[8];
  if (std::fread(start, 1, 8, file) != 8) return std::string("cut short");
  const std::uint8_t magic[4] = {start[0], start[1], start[2], start[3]};
  if (!isExrStart(magic)) return std::string("no OpenEXR magic number");
  const std::size_t longest = (start[5] & 0x04) != 0 ? 255 : 31;  // the long names flag, bit 10
  std::string name, type;
  while (true) {
    if (!readName(file, longest, name)) return std::string("damaged: an attribute's name is cut short");
    if (name.empty()) return std::nullopt;
    if (!readName(file, longest, type)) return "damaged: attribute '" + name + "' has its type cut short";
    std::uint8_t bytes[4];
    if (std::fread(bytes, 1, 4, file) != 4) return "damaged: attribute '" + name + "' is cut short";
    const std::uint32_t length = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    const off_t at = ftello(file);
    if (at < 0 || length > size - std::min(size, static_cast<std::uint64_t>(at))) {
      return "damaged: attribute '" + name + "' claims " + std::to_string(length) + " bytes, more than the file holds";
    }
    if (fseeko(file, static_cast<off_t>(length), SEEK_CUR) != 0) return "cannot read: " + errorText(errno);
  }
}

// Why the first header of the EXR file at `path` cannot be read into
// `header`, checked first (headerFault).
std::optional<std::string> headerReadFault(Imf::Header& header, const std::string& path) {
  ReadFile file(nullptr, &std::fclose);
  if (auto why = openRegularFile(file, path)) return why;
  struct stat info {};
  if (fstat(fileno(file.get()), &info) != 0) return "cannot read: " + errorText(errno);
  if (auto why = headerFault(file.get(), static_cast<std::uint64_t>(info.st_size))) return why;
  try {
    // The library's reader takes the header after the magic number and the version.
    std::uint8_t start[8];
    std::rewind(file.get());
    if (std::fread(start, 1, 8, file.get()) != 8) return std::string("cut short");
    int version = start[4] | start[5] << 8 | start[6] << 16 | start[7] << 24;
    ReadStream stream(file.get(), path);
    header.readFrom(stream, version);
    header.sanityCheck(Imf::isTiled(version));
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

std::optional<std::string> readHeader(Imf::Header& header, const std::string& path) {
  if (auto why = headerReadFault(header, path)) return "not a readable OpenEXR file: " + *why;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> writeExr(const std::string& path, const ExrImage& image, int jobs) {
  if (image.width < 1 || image.height < 1) return "an EXR needs at least one pixel";
  try {
    PartFile file;
    if (auto why = file.open(path)) return why;
    PartStream stream(file.stream(), path);
    try {
      writePixels(stream, image, jobs);  // the line offsets are written as `out` closes
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      if (!stream.error) return std::string("cannot write: ") + e.what();
    }
    if (stream.error) return stream.error;
    return file.commit();
  } catch (const std::bad_alloc&) {  // the temporary is gone already
    return "out of memory";
  }
}

bool isExrStart(const std::uint8_t (&head)[4]) {
  return head[0] == 0x76 && head[1] == 0x2f && head[2] == 0x31 && head[3] == 0x01;
}

std::optional<std::string> readExrString(const std::string& path, const std::string& name, std::string& text) {
  Imf::Header header;
  if (auto why = readHeader(header, path)) return why;
  const auto* attribute = header.findTypedAttribute<Imf::StringAttribute>(name);
  if (!attribute) return "has no '" + name + "' attribute";
  text = attribute->value();
  return std::nullopt;
}

std::optional<ExrSize> readExrSize(const std::string& path) {
  Imf::Header header;
  if (readHeader(header, path)) return std::nullopt;
  const Imath::Box2i window = header.dataWindow();
  return ExrSize{window.max.x - window.min.x + 1, window.max.y - window.min.y + 1};
}
