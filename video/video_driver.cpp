// video_driver: writes the first frames of a morph as a video, each frame
// drawn as the viewer draws it (the random source carried from one render to
// the next), and optionally the frames' pixel words as they were handed over.
// For the video tests and for timing the encoders.
//   video_driver DIR/list.txt OUT WIDTH HEIGHT FPS FRAMES [WORDS]
// SIGINT and SIGTERM stop it the way an exporter stops: the video is abandoned.
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ifs/sequence.h"
#include "keyframes/keyframes.h"
#include "render/pixels.h"
#include "render/random.h"
#include "render/render.h"
#include "video/video.h"

namespace {

std::atomic<bool> stopRequested{false};

void requestStop(int) { stopRequested = true; }

// The driver's own check that the writer reaped what it started.
bool childLeft() { return !(waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD); }

int fail(const std::string& text) {
  std::printf("Error: %s\n", text.c_str());
  return childLeft() ? 3 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc != 7 && argc != 8) {
    std::printf("usage: video_driver DIR/list.txt OUT WIDTH HEIGHT FPS FRAMES [WORDS]\n");
    return 2;
  }
  const std::filesystem::path list(argv[1]);
  const std::string out = argv[2];
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  const int fps = std::atoi(argv[5]), frames = std::atoi(argv[6]);

  struct sigaction stop = {};
  stop.sa_handler = requestStop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);

  ParamSequence seq;
  if (!loadKeyframes(list.parent_path().string(), list.filename().string(), seq)) return 1;
  PixelBuffer buffer;
  if (!resizeBuffer(buffer, width, height)) return fail("cannot allocate a frame");
  std::FILE* words = argc == 8 ? std::fopen(argv[7], "wb") : nullptr;
  if (argc == 8 && !words) return fail(std::string(argv[7]) + ": cannot write");

  VideoWriter writer;
  if (const auto error = openVideo(writer, out, width, height, fps, &stopRequested))
    return fail(*error);
  std::uint32_t state = freshRandomState;
  for (int frame = 0; frame < frames; ++frame) {
    if (stopRequested) {
      abandonVideo(writer);
      return fail(out + ": interrupted");
    }
    clearBuffer(buffer);
    state = renderChaosGame(currentParams(seq), state, buffer.data.data(), width, height);
    if (words) std::fwrite(buffer.data.data(), sizeof buffer.data[0], buffer.data.size(), words);
    if (const auto error = writeVideoFrame(writer, buffer)) return fail(*error);
    stepSequence(seq);
  }
  if (words && std::fclose(words) != 0) {
    abandonVideo(writer);
    return fail(std::string(argv[7]) + ": cannot write");
  }
  if (const auto error = finishVideo(writer)) return fail(*error);
  return childLeft() ? 3 : 0;
}
