#include "shell/densityview.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "density/palette.h"
#include "density/sample.h"
#include "density/settings.h"
#include "density/tone.h"
#include "ifs/number.h"
#include "picture/frame.h"
#include "picture/picture.h"
#include "picture/pixels.h"
#include "picture/request.h"
#if defined(IFSMORPH_SAVE)
#include "png/density.h"
#include "shell/save.h"
#include "texts/pictureoptions.h"
#include "texts/texts.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// What a frame of the view takes while playing, toning and showing it
// included: 40 a second, to keep above 25 on a machine that is busy too
// (unless toning takes more than half of it).
constexpr double frameSeconds = 1.0 / 40;
// A round of sharpening: the picture is toned again after each.
constexpr double roundSeconds = 0.1;
// Between the console's lines on a sharpening, besides its first picture's and its end's.
constexpr double reportSeconds = 2;
// Samples a pixel of a frame drawn before anything was measured.
constexpr double firstQuality = 4;

// A picture drawn, as the worker hands it over.
struct Drawn {
  DensityImage image;
  PixelBuffer buffer;
  std::uint64_t frame = 0;
  // What it was toned with: the quality of the samples it holds (as
  // --quality draws them), the cells' own exposure.
  DensitySettings settings;
  bool sharp = false;  // the sharpening's end
};

struct Ask {
  PictureRequest request;
  std::uint64_t frame = 0;
  bool paused = false;
  bool keepCells = false;  // only the tone changed
};

struct View {
  bool on = false;
  std::size_t palette = 0;  // of paletteList()
  int halfStops = 0;        // of brightness from the default

  std::mutex mutex;
  std::condition_variable asked, drawn;
  Ask ask;
  std::uint64_t askId = 0;
  std::atomic<bool> stop{false};
  bool quit = false;
  bool ready = false;
  std::uint64_t readyId = 0;
  // Under the lock: the picture handed over (ready), or the one the window
  // showed before, handed back as the room for the next.
  Drawn next;

  Drawn shown;  // the GLUT thread's
  bool firstReported = false;  // of the frame asked for
  Clock::time_point reported;
  std::thread worker;
};

View& view() {
  static View* v = new View();  // lives until the process ends: its thread is ended at exit
  return *v;
}

std::vector<std::string> paletteList() {
  std::vector<std::string> names;
  const std::string all = paletteNames();
  for (std::size_t at = 0; at <= all.size();) {
    const std::size_t end = std::min(all.find(", ", at), all.size());
    names.push_back(all.substr(at, end - at));
    at = end + 2;
  }
  return names;
}

// The brightness of so many half stops, at three digits, so that its text is the number.
double brightnessOf(int halfStops) {
  const double exact = DensitySettings().brightness * std::pow(2.0, halfStops / 2.0);
  return std::strtod(numberText(exact, 3).c_str(), nullptr);
}

DensitySettings viewSettings(const View& v) {
  DensitySettings settings;
  settings.quality = densityPreset("print")->quality;
  settings.palette = paletteList()[v.palette];
  settings.brightness = brightnessOf(v.halfStops);
  return settings;
}

void endWorker() {
  View& v = view();
  {
    const std::lock_guard<std::mutex> hold(v.mutex);
    v.quit = true;
    v.stop = true;
  }
  v.asked.notify_all();
  if (v.worker.joinable()) v.worker.join();
}

// The room to tone the next picture into: the other of the view's two
// pictures, handed over and not taken yet (what is toned now supersedes
// it), or handed back by the window when it took the last.
Drawn otherPicture(View& v) {
  Drawn room;
  const std::lock_guard<std::mutex> hold(v.mutex);
  std::swap(room, v.next);
  v.ready = false;
  return room;
}

// Hands a picture over unless something else was asked meanwhile.
void publish(View& v, std::uint64_t id, Drawn& picture) {
  {
    const std::lock_guard<std::mutex> hold(v.mutex);
    if (v.askId != id) return;
    std::swap(v.next, picture);
    v.ready = true;
    v.readyId = id;
  }
  v.drawn.notify_all();
}

void work(View& v) {
  Sharpening sharp;
  Drawn picture;
  std::uint64_t done = 0;
  // Batches a played frame takes: more or fewer as the last frame took less
  // or more than a frame's time, its fixed costs (clearing, toning) and all.
  double played = 0;
  double rate = 0;  // samples a second of a sharpening's rounds, as last measured
  const int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (;;) {
    Ask ask;
    std::uint64_t id = 0;
    {
      std::unique_lock<std::mutex> hold(v.mutex);
      v.asked.wait(hold, [&] { return v.quit || v.askId != done; });
      if (v.quit) return;
      ask = v.ask;
      id = done = v.askId;
      v.stop = false;
    }
    const PictureRequest& request = ask.request;
    if (!ask.keepCells) restart(sharp);
    if (request.width == 0) {  // the view is off
      sharp = Sharpening();
      picture = Drawn();
      continue;
    }
    const std::uint64_t total = pictureBatches(request);
    if (played < 1) played = firstQuality * request.width * request.height / batchSize;
    const auto within = [total](double batches) {
      return std::clamp<std::uint64_t>(static_cast<std::uint64_t>(batches), 1, total);
    };
    // Sharpening, every round draws into the one grid.
    const PlotForm form = ask.paused ? sharpeningForm(jobs) : PlotForm::chosen;
    bool stopped = false;
    std::uint64_t end = sharp.batches + within(played);
    do {
      const auto start = Clock::now();
      const std::uint64_t before = sharp.batches;
      // A thread a batch at most: each thread clears and adds a grid of its own.
      const PictureBudget budget{static_cast<int>(std::min<std::uint64_t>(jobs, std::max<std::uint64_t>(end - before, 1))),
                                 0, form};
      if (!addBatches(sharp, request, budget, end, &v.stop)) {
        stopped = true;
        break;
      }
      const auto sampled = Clock::now();
      const double seconds = std::chrono::duration<double>(sampled - start).count();
      if (ask.paused && sharp.batches > before && seconds > 0) {
        rate = static_cast<double>((sharp.batches - before) * batchSize) / seconds;
      }
      picture = otherPicture(v);
      picture.settings = tonePicture(picture.image, sharp, request, PictureBudget{jobs});
      densityPixels(picture.image, picture.buffer);
      picture.frame = ask.frame;
      picture.sharp = sharp.batches >= total;
      if (!ask.paused) {
        // A large picture's tone alone may take a frame's time: then as long
        // again for its samples.
        const auto now = Clock::now();
        const double frame = std::chrono::duration<double>(now - start).count();
        const double toned = std::chrono::duration<double>(now - sampled).count();
        const double target = std::max(frameSeconds, 2 * toned);
        played = std::max(1.0, played * std::clamp(target / std::max(frame, 1e-6), 0.5, 2.0));
      }
      publish(v, id, picture);
      end = sharp.batches + within(rate > 0 ? rate * roundSeconds / batchSize : played);
    } while (ask.paused && sharp.batches < total && !v.stop);
    if (!stopped && ask.paused && sharp.batches >= total) {
      // Sharp: the window holds the cells and the picture shown, no more.
      picture = Drawn();
      releaseSampleRoom();
      malloc_trim(0);  // past keepFreedMemory's hold: the room is not wanted again soon
    }
  }
}

void askFor(View& v, Ask ask) {
  {
    const std::lock_guard<std::mutex> hold(v.mutex);
    v.ask = std::move(ask);
    ++v.askId;
    v.stop = true;
    v.ready = false;
  }
  v.asked.notify_all();
  if (!v.worker.joinable()) {
    // The worker is ended at exit before what it uses is destroyed: the
    // room the density library keeps for its threads (made here, by giving
    // it back) is destroyed after a handler registered after it.
    releaseSampleRoom();
    std::atexit(endWorker);
    v.worker = std::thread(work, std::ref(v));
  }
}

// The last ask again with the view's palette and brightness, its cells kept.
void toneAgain(View& v) {
  Ask ask;
  {
    const std::lock_guard<std::mutex> hold(v.mutex);
    ask = v.ask;
  }
  if (ask.request.width == 0) return;
  ask.request.settings = viewSettings(v);
  ask.request.palette = *builtinPalette(ask.request.settings.palette);
  ask.keepCells = true;
  askFor(v, std::move(ask));
}

void say(const Drawn& picture) {
  std::printf("Density: %.0f samples a pixel%s\n", picture.settings.quality, picture.sharp ? ", sharp" : "");
}

}  // namespace

bool densityViewOn() { return view().on; }

void toggleDensityView() {
  View& v = view();
  v.on = !v.on;
  std::printf("%s\n", v.on ? "Density view" : "Window view");
  if (!v.on) {
    {
      const std::lock_guard<std::mutex> hold(v.mutex);
      ++v.askId;
      v.stop = true;
      v.ready = false;
      v.next = Drawn();
      // Nothing to draw: the worker waits. A request's own size is the
      // window's default, not none.
      v.ask = Ask();
      v.ask.request.width = v.ask.request.height = 0;
    }
    v.shown = Drawn();
  }
}

void askDensityFrame(const ParamList& set, std::uint64_t frame, int width, int height, bool paused) {
  View& v = view();
  Ask ask;
  ask.request.width = width;
  ask.request.height = height;
  ask.request.settings = viewSettings(v);
  ask.request.palette = *builtinPalette(ask.request.settings.palette);
  ask.request.sets = {set};
  ask.frame = frame;
  ask.paused = paused;
  v.firstReported = false;
  askFor(v, std::move(ask));
}

bool takeDensityPicture() {
  View& v = view();
  bool paused = false;
  {
    const std::lock_guard<std::mutex> hold(v.mutex);
    if (!v.ready || v.readyId != v.askId) return false;
    std::swap(v.shown, v.next);
    v.ready = false;
    paused = v.ask.paused;
    if (v.shown.sharp) v.next = Drawn();
  }
  const auto now = Clock::now();
  if (paused && (!v.firstReported || v.shown.sharp ||
                 std::chrono::duration<double>(now - v.reported).count() >= reportSeconds)) {
    say(v.shown);
    v.reported = now;
    v.firstReported = true;
  }
  return true;
}

void waitForDensityPicture() {
  View& v = view();
  std::unique_lock<std::mutex> hold(v.mutex);
  v.drawn.wait_for(hold, std::chrono::milliseconds(2), [&] { return v.ready; });
}

const PixelBuffer& densityBuffer() { return view().shown.buffer; }

void nextDensityPalette() {
  View& v = view();
  v.palette = (v.palette + 1) % paletteList().size();
  std::printf("Palette %s\n", paletteList()[v.palette].c_str());
  toneAgain(v);
}

void changeDensityExposure(int steps) {
  View& v = view();
  v.halfStops = std::clamp(v.halfStops + steps, -20, 20);
  std::printf("Brightness %s\n", shortestText(brightnessOf(v.halfStops)).c_str());
  toneAgain(v);
}

void saveDensityPicture(const ParamSequence& seq, const std::string& input) {
#if defined(IFSMORPH_SAVE)
  const Drawn& shown = view().shown;
  if (shown.image.width == 0) {
    std::printf("Error: no density picture has been drawn yet to save\n");
    return;
  }
  // What the view drew, its cells' own exposure included: the exporter
  // would take a list's from its keyframes instead.
  PictureSettings settings;
  settings.frame = static_cast<std::int64_t>(shown.frame);
  settings.width = shown.image.width;
  settings.height = shown.image.height;
  settings.density = shown.settings;
  const std::vector<std::string> command = saveWindowPng(
      pngImage(shown.image, settings.density.depth, settings.density.transparent), seq, input, settings, true);
  if (!command.empty()) std::printf("%s\n", commandText(command).c_str());
#else
  (void)seq;
  (void)input;
  std::printf("Error: this viewer was built without libpng and cannot save pictures\n");
#endif
}
