/*
 * Checks the video writer from outside: which paths count as video, what real encodes leave on
 * disk, and what happens when ffmpeg fails or the caller asks to stop. The failure and stop tests
 * go through writeVideo, which opens, feeds patterned frames and finishes; the format test takes
 * those steps itself so it can look into the folder before the finish. Fake encoders are shell
 * scripts found through PATH. PATH, the umask and the child processes belong to the whole process,
 * so these tests must not run side by side within one.
 */
#include "video/video.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "testsupport/temp_files.h"

namespace {

namespace fs = std::filesystem;

// Frames whose every pixel differs from its neighbours and from frame to frame.
PixelBuffer pattern(int w, int h, int seed) {
  PixelBuffer frame;
  resizeBuffer(frame, w, h);
  // The multiplier spreads neighbouring indexes over the 32 bits and the seed changes the result
  // per frame, while the low byte is forced to 255. Pixel 0 is 0x000000FF for seed 0 and
  // 0x00009EFF for seed 1.
  for (std::size_t i = 0; i < frame.data.size(); ++i)
    frame.data[i] = static_cast<std::uint32_t>((i * 2654435761u) ^ (seed * 40503u)) | 0xFFu;
  return frame;
}

// Bare names of the direct entries only, in a set so that two listings compare equal whatever
// order the directory gives. What lies inside subfolders does not show.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Whether every child this process started has been reaped.
bool noChildLeft() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// PATH for the length of a test.
struct PathSetting {
  // Copied as a member initializer, so it is taken before the constructor body replaces PATH; a
  // kept getenv pointer could go stale after setenv.
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  explicit PathSetting(const std::string& path) { setenv("PATH", path.c_str(), 1); }
  ~PathSetting() { setenv("PATH", saved.c_str(), 1); }
};

// An ffmpeg of our own, first on PATH: a shell script with the tools it needs behind it.
std::string fakeFfmpeg(const fs::path& dir, const std::string& script) {
  const fs::path bin = dir / "bin";
  const std::string file = writeFile(bin, "ffmpeg", "#!/bin/sh\n" + script + "\n");
  fs::permissions(file, fs::perms::owner_all);
  // The fake's folder comes first so that it wins over an installed ffmpeg; the system folders
  // follow because the scripts call cat, head and sleep.
  return bin.string() + ":/usr/bin:/bin";
}

// Writes `frames` frames and finishes; the first error on the way.
std::optional<std::string> writeVideo(const std::string& path, int w, int h, int frames,
                                      bool (*stop)() = nullptr) {
  VideoWriter writer;
  // An early return drops the writer without finishing it, so the tests that expect no leftover
  // file or child also cover that way out.
  if (auto error = openVideo(writer, path, w, h, {30, 1}, stop)) return error;
  for (int i = 0; i < frames; ++i) {
    if (auto error = writeVideoFrame(writer, pattern(w, h, i))) return error;
  }
  return finishVideo(writer);
}

// Only the last extension of the last path component decides, in either case: "a.mp4.png" and
// "clip.mp4/x" are not videos, and "mp4" without a dot is not one either.
TEST(Video, KnowsVideoNames) {
  struct Case {
    const char* path;
    bool video;
  } cases[] = {
      {"morph.mp4", true},  {"out/morph.webm", true}, {"a.gif", true},   {"a.b.mkv", true},
      {"LOUD.MP4", true},   {"frame.png", false},      {"mp4", false},    {"a.mp4.png", false},
      {"clip.mp4/x", false}, {"a.avi", false},         {"a.mp", false},   {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(isVideoPath(c.path), c.video);
  }
}

// With the real ffmpeg: nothing under the target's name until ffmpeg is done,
// then only the target, made with the permissions any new file gets.
TEST(Video, EachFormatAppearsWholeWhenFinished) {
  const fs::path dir = freshTempDir();
  // A new file's usual 0666 masked with 027 gives the 0640 expected below; a private 0600
  // temporary that was merely renamed would fail that check.
  const mode_t saved = umask(027);
  for (const char* ext : {".mp4", ".webm", ".gif", ".mkv"}) {
    SCOPED_TRACE(ext);
    const std::string name = std::string("clip") + ext;
    const fs::path target = dir / name;
    VideoWriter writer;
    ASSERT_EQ(openVideo(writer, target.string(), 32, 24, {30, 1}), std::nullopt);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(writeVideoFrame(writer, pattern(32, 24, i)), std::nullopt);
    // One entry must exist by now, named after the target plus a dot and a suffix, such as
    // "clip.mp4." and more, but never the target itself.
    const auto during = listing(dir);
    ASSERT_EQ(during.size(), 1u);
    EXPECT_NE(*during.begin(), name);
    EXPECT_EQ(during.begin()->rfind(name + ".", 0), 0u) << *during.begin();

    ASSERT_EQ(finishVideo(writer), std::nullopt);
    EXPECT_EQ(listing(dir), std::set<std::string>{name});
    EXPECT_GT(fs::file_size(target), 0u);
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_TRUE(noChildLeft());
    // The next format expects exactly one entry in this folder while it is being written.
    fs::remove(target);
  }
  umask(saved);
}

TEST(Video, FailuresSayWhyAndLeaveNothing) {
  // A fake that fills its standard error far past a pipe's size before it fails.
  std::string chatty = "i=0; while [ $i -lt 3000 ]; do echo \"noise $i: more than a pipe holds\"; i=$((i+1)); done >&2\n"
                       "cat >/dev/null; echo 'fake: last words' >&2; exit 2";
  std::string chattyLines;
  // Of the 3000 noise lines the error keeps the last 11, 2989 to 2999, which with the closing
  // words makes 12. The script writes about 100 KB of them before it reads any frame, so standard
  // error has to be drained while frame writes are blocked.
  for (int i = 2989; i < 3000; ++i) chattyLines += "\nffmpeg: noise " + std::to_string(i) + ": more than a pipe holds";
  chattyLines += "\nffmpeg: fake: last words";

  enum class Encoder { real, fake, none };
  struct Case {
    const char* what;
    Encoder encoder;
    std::string script;
    std::string target;
    int size, frames;  // 30 frames of 256 x 256 are well past what a pipe holds
    std::string error;  // after the folder's name
  } cases[] = {
      {"no ffmpeg on PATH", Encoder::none, "", "out.mp4", 16, 2,
       "/out.mp4: writing .mp4 needs ffmpeg, which is not on PATH: apt-get install ffmpeg"},
      {"exits 1 at once", Encoder::fake, "echo 'fake: Unknown encoder' >&2; exit 1", "out.mp4", 16, 2,
       "/out.mp4: ffmpeg exited with status 1\nffmpeg: fake: Unknown encoder"},
      {"exits 1 at once, frames still coming", Encoder::fake, "echo 'fake: no' >&2; exit 1",
       "out.webm", 256, 30, "/out.webm: ffmpeg exited with status 1\nffmpeg: fake: no"},
      {"dies mid-stream", Encoder::fake,
       "head -c 100000 >/dev/null; echo 'fake: lost it' >&2; kill -KILL $$", "out.webm", 256, 30,
       "/out.webm: ffmpeg was killed by signal 9 (Killed)\nffmpeg: fake: lost it"},
      {"stops reading and exits 0", Encoder::fake, "head -c 1000 >/dev/null", "out.gif", 256, 30,
       "/out.gif: ffmpeg stopped reading frames"},
      {"says much, then fails", Encoder::fake, chatty, "out.mkv", 256, 30,
       "/out.mkv: ffmpeg exited with status 2" + chattyLines},
      {"missing folder", Encoder::real, "", "nowhere/out.mp4", 16, 2,
       "/nowhere/out.mp4: cannot write: No such file or directory"},
      {"folder is a file", Encoder::real, "", "plain/out.mp4", 16, 2,
       "/plain/out.mp4: cannot write: Not a directory"},
      {"target is a folder", Encoder::real, "", "taken.mkv", 16, 2,
       "/taken.mkv: cannot write: Is a directory"},
      {"unwritable folder", Encoder::real, "", "locked/out.mp4", 16, 2,
       "/locked/out.mp4: cannot write: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.target.rfind("locked/", 0) == 0 && geteuid() == 0) continue;  // root writes anywhere
    // One level below the temporary folder, so that the fake's bin folder stays out of the
    // listings compared below.
    const fs::path dir = freshTempDir() / "case";
    fs::create_directories(dir);
    writeFile(dir, "plain", "");
    fs::create_directories(dir / "taken.mkv");
    fs::create_directories(dir / "locked");
    // Readable and searchable but not writable: is_empty can still look inside, while creating a
    // file there is refused.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    std::string path = std::getenv("PATH");
    if (c.encoder == Encoder::fake) path = fakeFfmpeg(dir.parent_path(), c.script);
    // No such folder is created here, so the search for ffmpeg finds nothing.
    if (c.encoder == Encoder::none) path = (dir.parent_path() / "empty").string();
    const auto before = listing(dir);
    std::optional<std::string> error;
    {
      const PathSetting setting(path);
      error = writeVideo((dir / c.target).string(), c.size, c.size, c.frames);
    }
    EXPECT_EQ(error, dir.string() + c.error);
    EXPECT_EQ(listing(dir), before);
    // Compared listings show only the top level, so the subfolders need their own check for stray
    // files.
    EXPECT_TRUE(fs::is_empty(dir / "taken.mkv"));
    EXPECT_TRUE(fs::is_empty(dir / "locked"));
    EXPECT_TRUE(noChildLeft());
    fs::permissions(dir / "locked", fs::perms::owner_all);
  }
}

// The flag an interrupt sets ends a write that ffmpeg is not reading, even when
// no signal reaches the writing thread, and ffmpeg goes with it.
TEST(Video, StopEndsABlockedWriteAndKillsFfmpeg) {
  const fs::path dir = freshTempDir();
  const fs::path pidFile = dir / "pid";
  // Kept apart from the pid file and the fake's bin folder, so it must be empty after the
  // interrupted write.
  const fs::path out = dir / "out";
  fs::create_directories(out);
  // With exec, sleep takes over the shell's process and the recorded pid stays valid for it. It
  // never reads its input, so the pipe fills and the writer blocks.
  const PathSetting setting(fakeFfmpeg(dir, "echo $$ > '" + pidFile.string() + "'; exec sleep 60"));
  // Static, so the lambda passed as stop needs no capture and converts to a plain function
  // pointer.
  static std::atomic<bool> stop{false};
  std::thread interrupter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  const auto error =
      writeVideo((out / "clip.mp4").string(), 256, 256, 1000, [] { return stop.load(); });
  // Joined before any assertion, since destroying a thread that is still joinable ends the
  // program.
  interrupter.join();
  EXPECT_EQ(error, (out / "clip.mp4").string() + ": interrupted");
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_TRUE(noChildLeft());
  pid_t pid = 0;
  std::ifstream(pidFile) >> pid;
  // A pid of 0 would make the kill below probe the test's own process group and succeed.
  ASSERT_GT(pid, 0);
  // Signal 0 only asks whether the process exists. An unreaped zombie still does, so ESRCH means
  // it was both ended and reaped.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
