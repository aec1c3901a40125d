#include "video/video.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "ifs/programpath.h"
#include "ifs/suffix.h"

namespace {

// Of ffmpeg's standard error only this much is kept, the end of it.
constexpr std::size_t tailBytes = 8192;
constexpr int tailLines = 12;

std::string extensionOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return ext;
}

// What each format takes. The frame limits are the encoders' own; ffmpeg's
// bound on any picture (pictureFault) comes on top.
struct Format {
  const char* ext;
  const char* name;  // in messages
  int maxSide;       // of width and of height
  int crfLow, crfHigh, crfDefault;  // all 0: no --crf
  int maxFps;        // 0: any
  int maxDepth;
};

// Defaults from the measurements in the README's video section.
const Format formats[] = {
    {".mp4", "H.264", 16384, 0, 51, 19, 0, 8},
    {".webm", "VP9", 16384, 0, 63, 32, 0, 8},
    // A GIF counts its delays in hundredths of a second, and browsers show a
    // delay under 2 of them as 10: past 50 frames a second it plays slower.
    {".gif", "GIF", 65535, 0, 0, 0, 50, 8},
    {".webp", "WebP", 16383, 0, 0, 0, 0, 8},
    {".mkv", "FFV1", 65535, 0, 0, 0, 0, 16},
    {".nut", "FFV1 in NUT", 65535, 0, 0, 0, 0, 16},
    {".y4m", "YUV4MPEG", 65535, 0, 0, 0, 0, 8},
};

// Those that ffmpeg can write to a pipe, as it goes.
bool streams(const Format& format) {
  const std::string ext = format.ext;
  return ext == ".mkv" || ext == ".webm" || ext == ".nut" || ext == ".y4m";
}

const Format* formatOf(const std::string& path) {
  const std::string ext = extensionOf(path);
  for (const Format& format : formats) {
    if (ext == format.ext) return &format;
  }
  return nullptr;
}

// The format of a video at `path`, or of the one on standard output.
const Format* formatFor(const std::string& path, const VideoSettings& settings) {
  return formatOf(path == "-" ? settings.format : path);
}

// ffmpeg refuses a picture unless (width + 128) * (height + 128) < 2^31 / 8
// (av_image_check_size), whatever the encoder.
constexpr std::int64_t pictureMargin = 128;
constexpr std::int64_t pictureBound = (std::int64_t{1} << 31) / 8;

// H.264 in yuv420p is padded to an even size.
int storedSide(const Format& format, int side) {
  return std::string(format.ext) == ".mp4" ? side + side % 2 : side;
}

// FFV1's slices: more of them encode on more threads, but ffmpeg takes a
// count only as h x v slices with v <= h < 2v, h no more than the width, v
// no more than the height, v from 2 up on a picture past 352 x 288, and each
// slice small enough for its int arithmetic. The first such count from 24 up
// (a few dozen slices keep 15 cores busy), or the largest below; 0 when there
// is none, and then the level without slices is used.
int ffv1Slices(int width, int height, int depth) {
  const std::int64_t sliceBound = (std::int64_t{8} << 24) / (std::int64_t{depth + 1} * 4);
  int best = 0;
  for (int v = width > 352 || height > 288 ? 2 : 1; v < 32; ++v) {
    for (int h = v; h < 2 * v; ++h) {
      const std::int64_t maxw = (width + h - 1) / h, maxh = (height + v - 1) / v;
      if (h > width || v > height || maxw * maxh > sliceBound) continue;
      if (h * v >= 24) return h * v;
      best = std::max(best, h * v);
    }
  }
  return best;
}

// What ffmpeg is told after the raw frames on its standard input.
std::vector<std::string> encoderArguments(const Format& format, const VideoSettings& settings,
                                          int pass, const std::string& palette) {
  const std::string ext = format.ext;
  const std::string crf = std::to_string(settings.crf >= 0 ? settings.crf : format.crfDefault);
  // The pictures are sRGB; yuv420p is converted and tagged the way browsers decode it.
  const std::string toYuv =
      "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";
  const std::vector<std::string> yuvTags = {"-colorspace", "bt709", "-color_primaries", "bt709",
                                            "-color_trc", "bt709"};
  // FFV1 keeps the RGB as given: sRGB's primaries and curve.
  const std::vector<std::string> rgbTags = {"-colorspace", "rgb", "-color_primaries", "bt709",
                                            "-color_trc", "iec61966-2-1"};
  // Past 8 threads the encoders gain little, and each thread holds frames of its own.
  const std::string threads = std::to_string(std::min(8U, std::max(1U, std::thread::hardware_concurrency())));
  std::vector<std::string> args;
  if (ext == ".mp4") {
    // yuv420p halves the chroma both ways, so H.264 needs an even size.
    const bool odd = settings.width % 2 != 0 || settings.height % 2 != 0;
    // "faster" at one step lower crf: the size and quality of "medium" for
    // less CPU; a short lookahead bounds the frames x264 holds.
    args = {"-vf", (odd ? "pad=ceil(iw/2)*2:ceil(ih/2)*2," : "") + toYuv,
            "-c:v", "libx264", "-preset", "faster", "-crf", crf, "-rc-lookahead", "10",
            "-threads", threads, "-movflags", "+faststart+use_metadata_tags", "-f", "mp4"};
  } else if (ext == ".webm") {
    // Realtime at its fastest: five times the speed of "good" at the same
    // quality for these pictures, the file a few per cent larger.
    args = {"-vf", toYuv, "-c:v", "libvpx-vp9", "-crf", crf, "-b:v", "0",
            "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1", "-threads", threads,
            "-f", "webm"};
  } else if (ext == ".gif" && pass == 0) {
    // The first pass only counts colours: one palette for the whole animation.
    args = {"-vf", "palettegen=reserve_transparent=0", "-update", "1", "-c:v", "png", "-f", "image2",
            "-y", "file:" + palette};
  } else if (ext == ".gif") {
    // Error diffusion (sierra2_4a) breaks a gradient's bands with the least
    // error left in the local averages, and gives smaller files than Bayer's
    // pattern on these pictures (see the README).
    args = {"-i", "file:" + palette, "-lavfi", "[0:v][1:v]paletteuse=dither=sierra2_4a",
            "-loop", "0", "-f", "gif"};
  } else if (ext == ".webp") {
    args = {"-c:v", "libwebp_anim", "-lossless", "0", "-quality", "65", "-loop", "0", "-f", "webp"};
  } else if (ext == ".y4m") {
    args = {"-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv444p", "-f", "yuv4mpegpipe"};
  } else {
    // bgr0 and gbrp16le hold the channels as given: decoding to rgb24 (or
    // rgb48le) gives them back exactly. Range coding with large contexts: a
    // third smaller.
    const int slices = ffv1Slices(settings.width, settings.height, settings.depth);
    args = {"-c:v", "ffv1", "-g", "1", "-coder", "1", "-context", "1",
            "-pix_fmt", settings.depth == 16 ? "gbrp16le" : "bgr0", "-threads", threads};
    const std::vector<std::string> level =
        slices > 0 ? std::vector<std::string>{"-level", "3", "-slices", std::to_string(slices), "-slicecrc", "0"}
                   : std::vector<std::string>{"-level", "1"};
    args.insert(args.end(), level.begin(), level.end());
    args.insert(args.end(), {"-f", ext == ".nut" ? "nut" : "matroska"});
  }
  if (ext == ".mp4" || ext == ".webm" || ext == ".y4m") args.insert(args.end(), yuvTags.begin(), yuvTags.end());
  if (ext == ".mkv" || ext == ".nut") args.insert(args.end(), rgbTags.begin(), rgbTags.end());
  if (ext != ".gif" || pass > 0) {
    for (const auto& [key, value] : settings.tags) args.insert(args.end(), {"-metadata", key + "=" + value});
  }
  return args;
}

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Forgets the child (already reaped) and removes what it wrote.
void release(VideoWriter& writer) {
  closeFd(writer.input);
  closeFd(writer.messages);
  writer.file.discard();
  writer.palette.discard();
  writer.child = -1;
}

int reap(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Reads what ffmpeg has said; closes the pipe at its end.
void readMessages(VideoWriter& writer) {
  char chunk[4096];
  const ssize_t n = read(writer.messages, chunk, sizeof chunk);
  if (n > 0) {
    writer.tail.append(chunk, static_cast<std::size_t>(n));
    if (writer.tail.size() > tailBytes) writer.tail.erase(0, writer.tail.size() - tailBytes);
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    closeFd(writer.messages);
  }
}

enum class Wait { ready, stopped, failed };

// Keeps ffmpeg's standard error read until its input can take more bytes
// (`writing`) or, otherwise, until ffmpeg has closed its standard error.
Wait waitForChild(VideoWriter& writer, bool writing) {
  for (;;) {
    if (writer.stop && writer.stop()) return Wait::stopped;
    if (!writing && writer.messages < 0) return Wait::ready;
    pollfd fds[2];
    nfds_t count = 0;
    if (writer.messages >= 0) fds[count++] = {writer.messages, POLLIN, 0};
    if (writing) fds[count++] = {writer.input, POLLOUT, 0};
    // Signals may land on another thread, so the flag is looked at now and then.
    const int ready = poll(fds, count, writer.stop ? 100 : -1);
    if (ready < 0 && errno != EINTR) return Wait::failed;
    if (ready <= 0) continue;
    if (writer.messages >= 0 && fds[0].revents != 0) readMessages(writer);
    if (writing && fds[count - 1].revents != 0) return Wait::ready;
  }
}

enum class Sent { all, closed, stopped, failed };

// Writes the frame to ffmpeg. A reader that has gone away raises SIGPIPE, which
// would end the process: it is blocked for the write and taken back if raised.
Sent sendFrame(VideoWriter& writer) {
  sigset_t pipeSignal, old, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

  Sent sent = Sent::all;
  const std::uint8_t* at = writer.rgb.data();
  std::size_t left = writer.rgb.size();
  while (left > 0 && sent == Sent::all) {
    const Wait wait = waitForChild(writer, true);
    if (wait != Wait::ready) {
      sent = wait == Wait::stopped ? Sent::stopped : Sent::failed;
      break;
    }
    const ssize_t n = write(writer.input, at, left);
    if (n > 0) {
      at += n;
      left -= static_cast<std::size_t>(n);
    } else if (errno == EPIPE) {
      sent = Sent::closed;
    } else if (errno != EAGAIN && errno != EINTR) {
      sent = Sent::failed;
    }
  }

  const int error = errno;
  if (sent == Sent::closed && !wasPending) {
    const timespec now = {0, 0};
    sigtimedwait(&pipeSignal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return sent;
}

std::string describeStatus(int status) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    return "ffmpeg was killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
  }
  return "ffmpeg exited with status " + std::to_string(WEXITSTATUS(status));
}

// The error line and then ffmpeg's own last lines.
std::string withMessages(const std::string& line, const std::string& tail) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < tail.size()) {
    std::size_t end = tail.find_first_of("\r\n", start);
    if (end == std::string::npos) end = tail.size();
    if (end > start) lines.push_back(tail.substr(start, end - start));
    start = end + 1;
  }
  // The first line may have been cut by the tail's bound.
  if (tail.size() >= tailBytes && !lines.empty()) lines.erase(lines.begin());
  std::string text = line;
  const std::size_t first = lines.size() > tailLines ? lines.size() - tailLines : 0;
  for (std::size_t i = first; i < lines.size(); ++i) text += "\nffmpeg: " + lines[i];
  return text;
}

std::string stopped(VideoWriter& writer) {
  const std::string path = writer.path;
  abandonVideo(writer);
  return path + ": interrupted";
}

bool exitedZero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Ends ffmpeg's input and waits for it to exit, keeping its last lines; its
// status, or nothing when stopped first.
std::optional<int> awaitExit(VideoWriter& writer) {
  closeFd(writer.input);
  const Wait wait = waitForChild(writer, false);
  if (wait == Wait::stopped) return std::nullopt;
  if (wait == Wait::failed) closeFd(writer.messages);
  const int status = reap(writer.child);
  writer.child = -1;
  return status;
}

// Whether standard output is a pipe whose reader has gone.
bool outputClosed() {
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  return poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

std::string failed(VideoWriter& writer, const std::string& reason) {
  // ffmpeg's own lines about the broken pipe would say the same thing thrice.
  std::string text = writer.path == "-" && outputClosed() ? "-: cannot write to standard output: " + errorText(EPIPE)
                                                          : withMessages(writer.path + ": " + reason, writer.tail);
  release(writer);
  return text;
}

// The child's side: its own process group, so that a Ctrl-C at the terminal
// does not make it finish a half video; killed when the parent goes; the
// signals as a fresh program has them. Only async-signal-safe calls here.
[[noreturn]] void runChild(const char* program, char* const* argv, int in, int out, int err,
                           int report, pid_t parent) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  struct sigaction plain;
  std::memset(&plain, 0, sizeof plain);
  plain.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &plain, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
  execv(program, argv);
  const int error = errno;
  if (write(report, &error, sizeof error) < 0) _exit(127);
  _exit(127);
}

}  // namespace

bool isVideoPath(const std::string& path) { return formatOf(path) != nullptr; }

std::optional<std::string> videoFault(const std::string& path, const VideoSettings& settings) {
  const Format* format = formatFor(path, settings);
  if (!format) return path + ": not a video name (.mp4, .webm, .gif, .webp, .mkv, .nut or .y4m)";
  if (path == "-" && !streams(*format)) return path + ": " + format->name + " cannot be streamed: mkv, webm, nut or y4m can";
  std::error_code ec;
  if (path != "-" && std::filesystem::is_directory(path, ec)) return path + ": is a folder";
  const int w = settings.width, h = settings.height;
  if (w < 1 || h < 1 || settings.fps.num < 1 || settings.fps.den < 1) {
    return path + ": a video needs a size and a frame rate";
  }
  const std::string size = std::to_string(w) + " x " + std::to_string(h);
  if (w > format->maxSide || h > format->maxSide) {
    return path + ": " + format->name + " takes at most " + std::to_string(format->maxSide) +
           " pixels a side, not " + size;
  }
  const std::int64_t sw = storedSide(*format, w), sh = storedSide(*format, h);
  if ((sw + pictureMargin) * (sh + pictureMargin) >= pictureBound) {
    return path + ": ffmpeg takes frames with (width + 128) x (height + 128) under " +
           std::to_string(pictureBound) + ", not " + size;
  }
  if (format->maxFps > 0 && std::int64_t{settings.fps.num} > std::int64_t{format->maxFps} * settings.fps.den) {
    return path + ": a " + format->name + " plays at most " + std::to_string(format->maxFps) +
           " frames a second (its delays count hundredths of a second, and browsers slow those under 2/100 s to 1/10 s)";
  }
  if (settings.crf >= 0 && format->crfHigh == 0) return path + ": --crf is for .mp4 and .webm only";
  if (settings.crf > format->crfHigh) {
    return path + ": " + format->name + " takes a crf from " + std::to_string(format->crfLow) + " to " +
           std::to_string(format->crfHigh);
  }
  if (settings.depth != 8 && settings.depth != 16) return path + ": frames have 8 or 16 bits a channel";
  if (settings.depth > format->maxDepth) return path + ": 16 bits a channel are kept only in .mkv";
  return std::nullopt;
}

namespace {

// Starts ffmpeg for the writer's pass, reading raw frames on its standard input.
std::optional<std::string> startPass(VideoWriter& writer) {
  const Format& format = *formatFor(writer.path, writer.settings);
  const VideoSettings& settings = writer.settings;
  // execvp's own default when PATH is unset.
  const char* searchPath = std::getenv("PATH");
  const auto program = findOnPath("ffmpeg", searchPath ? searchPath : "/bin:/usr/bin");
  if (!program) {
    return writer.path + ": writing " + format.ext + " needs ffmpeg, which is not on PATH: apt-get install ffmpeg";
  }
  // -xerror: without it ffmpeg exits 0 when the disk fills as it writes the
  // file's end, leaving a truncated video.
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostats", "-loglevel", "error",
                                   "-xerror", "-f", "rawvideo",
                                   "-pix_fmt", settings.depth == 16 ? "rgb48le" : "rgb24",
                                   "-s", std::to_string(settings.width) + "x" + std::to_string(settings.height),
                                   "-r", std::to_string(settings.fps.num) + "/" + std::to_string(settings.fps.den), "-i", "-"};
  for (std::string& arg : encoderArguments(format, settings, writer.pass, writer.palette.temporary())) {
    args.push_back(std::move(arg));
  }
  const bool toOutput = writer.path == "-";  // ffmpeg's standard output is ours
  if (writer.pass + 1 == videoPasses(writer)) {
    // "file:" so that a name like "-a.mp4" or "a:b.mp4" is not read as an option or a protocol.
    args.push_back("-y");
    args.push_back(toOutput ? "pipe:1" : "file:" + writer.file.temporary());
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const std::string& path = writer.path;
  int nothing = -1, in[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1};
  const bool made = (nothing = open("/dev/null", O_RDWR | O_CLOEXEC)) >= 0 &&
                    pipe2(in, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0 &&
                    pipe2(report, O_CLOEXEC) == 0;
  if (!made) {
    const std::string reason = errorText(errno);
    for (int fd : {nothing, in[0], in[1], err[0], err[1], report[0], report[1]}) closeFd(fd);
    release(writer);
    return path + ": cannot start ffmpeg: " + reason;
  }
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    runChild(program->c_str(), argv.data(), in[0], toOutput ? STDOUT_FILENO : nothing, err[1], report[1], parent);
  }
  const int forkError = errno;
  close(nothing);
  close(in[0]);
  close(err[1]);
  close(report[1]);
  writer.input = in[1];
  writer.messages = err[0];
  if (child < 0) {
    close(report[0]);
    release(writer);
    return path + ": cannot start ffmpeg: " + errorText(forkError);
  }
  setpgid(child, child);  // also here, so it holds before either side goes on
  writer.child = child;

  // The report pipe closes on a successful exec and carries errno otherwise.
  int execError = 0;
  ssize_t got;
  while ((got = read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got > 0) {
    reap(child);
    writer.child = -1;
    release(writer);
    return path + ": cannot run " + *program + ": " + errorText(execError);
  }

  fcntl(writer.input, F_SETFL, O_NONBLOCK);
  fcntl(writer.messages, F_SETFL, O_NONBLOCK);
  fcntl(writer.input, F_SETPIPE_SZ, 1 << 20);  // fewer wake-ups a frame; a smaller pipe also works
  return std::nullopt;
}

// Hands ffmpeg the frame in writer.rgb.
std::optional<std::string> sendRgb(VideoWriter& writer) {
  switch (sendFrame(writer)) {
    case Sent::all:
      return std::nullopt;
    case Sent::stopped:
      return stopped(writer);
    case Sent::closed: {
      const auto status = awaitExit(writer);
      if (!status) return stopped(writer);
      return failed(writer, exitedZero(*status) ? "ffmpeg stopped reading frames"
                                                : describeStatus(*status));
    }
    case Sent::failed:
      break;
  }
  const std::string reason = errorText(errno);
  abandonVideo(writer);
  return writer.path + ": cannot hand ffmpeg a frame: " + reason;
}

// Ends the current pass: ffmpeg has read every frame and exited 0.
std::optional<std::string> endPass(VideoWriter& writer) {
  if (writer.child < 0) return writer.path + ": the video is not open";
  const auto status = awaitExit(writer);
  if (!status) return stopped(writer);
  if (!exitedZero(*status)) return failed(writer, describeStatus(*status));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> openVideo(VideoWriter& writer, const std::string& path,
                                     const VideoSettings& settings, bool (*stop)()) {
  writer = VideoWriter{};
  writer.path = path;
  writer.stop = stop;
  writer.settings = settings;
  if (auto why = videoFault(path, settings)) return why;
  // Before ffmpeg starts, so that running out of memory here leaves nothing to undo.
  writer.rgb.resize(static_cast<std::size_t>(settings.width) * static_cast<std::size_t>(settings.height) * 3 *
                    (settings.depth == 16 ? 2 : 1));
  std::optional<std::string> why;
  if (path != "-") why = writer.file.open(path);
  if (!why) why = writer.file.close();  // ffmpeg opens it by name
  if (!why && videoPasses(writer) > 1) {
    why = writer.palette.open(path);
    if (!why) why = writer.palette.close();
  }
  if (why) {
    release(writer);
    return path + ": " + *why;
  }
  return startPass(writer);
}

int videoPasses(const VideoWriter& writer) {
  const Format* format = formatFor(writer.path, writer.settings);
  return format && std::string(format->ext) == ".gif" ? 2 : 1;
}

std::optional<std::string> nextVideoPass(VideoWriter& writer) {
  if (writer.pass + 1 >= videoPasses(writer)) return writer.path + ": no pass after the last";
  if (auto why = endPass(writer)) return why;
  ++writer.pass;
  return startPass(writer);
}

std::optional<std::string> writeVideoFrame(VideoWriter& writer, const PixelBuffer& frame) {
  if (writer.child < 0) return writer.path + ": the video is not open";
  const VideoSettings& settings = writer.settings;
  if (settings.depth != 8) {
    abandonVideo(writer);
    return writer.path + ": a frame of 8 bits a channel in a video of " + std::to_string(settings.depth);
  }
  if (frame.dataw != settings.width || frame.datah != settings.height) {
    abandonVideo(writer);
    return writer.path + ": a frame of " + std::to_string(frame.dataw) + " x " +
           std::to_string(frame.datah) + " in a video of " + std::to_string(settings.width) +
           " x " + std::to_string(settings.height);
  }
  const std::size_t rowBytes = static_cast<std::size_t>(frame.dataw) * 3;
  for (int row = 0; row < frame.datah; ++row) {
    rgbRow(frame, row, writer.rgb.data() + static_cast<std::size_t>(row) * rowBytes);
  }
  return sendRgb(writer);
}

std::optional<std::string> writeVideoFrame16(VideoWriter& writer, const std::uint16_t* rgb) {
  if (writer.child < 0) return writer.path + ": the video is not open";
  if (writer.settings.depth != 16) {
    abandonVideo(writer);
    return writer.path + ": a frame of 16 bits a channel in a video of " + std::to_string(writer.settings.depth);
  }
  // rgb48le: the low byte first, whatever this machine's order.
  for (std::size_t i = 0; i < writer.rgb.size() / 2; ++i) {
    writer.rgb[2 * i] = static_cast<std::uint8_t>(rgb[i] & 0xFF);
    writer.rgb[2 * i + 1] = static_cast<std::uint8_t>(rgb[i] >> 8);
  }
  return sendRgb(writer);
}

std::optional<std::string> finishVideo(VideoWriter& writer) {
  if (writer.pass + 1 < videoPasses(writer)) {
    abandonVideo(writer);
    return writer.path + ": finished before its last pass";
  }
  if (auto why = endPass(writer)) return why;
  const auto why = writer.path == "-" ? std::optional<std::string>() : writer.file.commit();
  release(writer);
  if (why) return writer.path + ": " + *why;
  return std::nullopt;
}

void abandonVideo(VideoWriter& writer) {
  if (writer.child > 0) {
    kill(writer.child, SIGKILL);
    reap(writer.child);
  }
  release(writer);
}
