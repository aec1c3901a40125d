// The viewer's window: start-up, and the GLUT callbacks that show the pixel
// buffer, follow the window's size, alternate rendering a frame with moving
// the morph on, and take the keys. Every GL, GLUT and GLEW call lives in this
// file.
#include <GL/glew.h>
#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xproto.h>  // the types GL/glxproto.h needs
#include <GL/glxproto.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "ifs/sequence.h"
#include "render/memory.h"
#include "render/pixels.h"
#include "render/random.h"
#include "render/render.h"
#include "keyframes/check.h"
#include "keyframes/filelist.h"
#include "keyframes/keyframes.h"
#include "shell/densityview.h"
#include "shell/editor.h"
#include "shell/version.h"
#if defined(IFSMORPH_SAVE)
#include "png/png.h"
#include "shell/save.h"
#include "texts/pictureoptions.h"
#endif

namespace {

ParamSequence sequence;  // moved on by idle; lives until the process ends
std::string shownInput;  // the list or file shown, as the exporter would be given it

// The frame the sequence is at, counted from the start without wrapping
// round the cycle: with the random source, what names a frame for the
// exporter. The buffer holds frame `shownFrame` once it has been rendered.
std::uint64_t sequenceFrame = 0;
std::uint64_t shownFrame = 0;
bool paused = false;
Editor editor;

// The window's X id, and a connection of our own that hears of its end:
// GLUT ignores a window that another client destroys (xdotool windowclose,
// say), so the viewer watches for that itself.
Window window = 0;
Display* watcher = nullptr;
XErrorHandler xlibErrors = nullptr;
int glxErrorBase = 0;  // GLX numbers its errors from here
// Set by the error handler, which must not end the process itself: Xlib
// holds the connection's lock there, and the driver talks to it at exit.
bool windowGone = false;

// Drawing that was on its way when the window went fails on it with
// BadDrawable or BadWindow, or GLX's own GLXBadDrawable for a swap: no error,
// the window is closed. Every other X error goes to Xlib's own report.
// While GLUT makes the window (its id not yet known) it is the only one
// there is to be bad, and GLUT would wait for ever for it to be mapped:
// nothing has been shown yet and nothing needs the driver's clean-up, so the
// viewer ends there and then.
int onXError(Display* display, XErrorEvent* error) {
  const int code = error->error_code;
  if ((code == BadDrawable || code == BadWindow || code == glxErrorBase + GLXBadDrawable) &&
      (window == 0 || error->resourceid == window)) {
    if (window == 0) _exit(0);
    windowGone = true;
    return 0;
  }
  return xlibErrors(display, error);
}

// A window destroyed from outside ends the viewer as a close request does.
void exitIfGone() {
  while (!windowGone && XPending(watcher) > 0) {
    XEvent event;
    XNextEvent(watcher, &event);
    windowGone = event.type == DestroyNotify && event.xdestroywindow.window == window;
  }
  if (windowGone) std::exit(0);
}

// GLUT returns from glutCreateWindow only once its window is mapped. A
// window destroyed before the server maps it fails GLUT's requests, which
// onXError hears, but one destroyed while a window manager holds its map
// request fails none: GLUT would wait for ever. While GLUT makes the window,
// a thread of its own reads the watcher's events: every top-level window
// made, whose client the server names (X-Resource), and the end of the one
// this process made, which ends the viewer. Where the server cannot name
// clients the thread is not started.
struct CreationWatch {
  std::thread thread;
  int stop[2] = {-1, -1};  // a pipe: written when the window is there
};

bool madeHere(Window made) {
  XResClientIdSpec asked{made, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* ids = nullptr;
  if (XResQueryClientIds(watcher, 1, &asked, &count, &ids) != Success) return false;
  bool here = false;
  for (long i = 0; i < count; ++i) here = here || XResGetClientPid(&ids[i]) == getpid();
  XResClientIdsDestroy(count, ids);
  return here;
}

void watchCreation(int stop) {
  Window made = 0;
  while (true) {
    while (XPending(watcher) > 0) {
      XEvent event;
      XNextEvent(watcher, &event);
      if (event.type == CreateNotify && made == 0 && madeHere(event.xcreatewindow.window)) {
        // Heard of wherever a window manager puts it; a window gone already
        // fails this, and onXError ends the viewer.
        made = event.xcreatewindow.window;
        XSelectInput(watcher, made, StructureNotifyMask);
      } else if (event.type == DestroyNotify && made != 0 && event.xdestroywindow.window == made) {
        _exit(0);  // as onXError does, for the same reason
      }
    }
    pollfd ready[2] = {{ConnectionNumber(watcher), POLLIN, 0}, {stop, POLLIN, 0}};
    if ((poll(ready, 2, -1) < 0 && errno != EINTR) || ready[1].revents != 0) return;
  }
}

bool startCreationWatch(CreationWatch& watch) {
  int major = 1, minor = 2;
  int events = 0, errors = 0;
  if (!XResQueryExtension(watcher, &events, &errors) || !XResQueryVersion(watcher, &major, &minor) ||
      major * 100 + minor < 102 || pipe(watch.stop) != 0) {
    return false;
  }
  XSelectInput(watcher, DefaultRootWindow(watcher), SubstructureNotifyMask);
  XSync(watcher, False);
  try {
    watch.thread = std::thread(watchCreation, watch.stop[0]);
    return true;
  } catch (const std::system_error&) {  // no thread: GLUT's wait as it is
    XSelectInput(watcher, DefaultRootWindow(watcher), NoEventMask);
    return false;
  }
}

// The window is mapped: the watcher is the main thread's again, and hears
// of no other window.
void stopCreationWatch(CreationWatch& watch) {
  if (watch.thread.joinable()) {
    const char done = 1;
    while (write(watch.stop[1], &done, 1) < 0 && errno == EINTR) {
    }
    watch.thread.join();
    XSelectInput(watcher, DefaultRootWindow(watcher), NoEventMask);
  }
  for (int& end : watch.stop) {
    if (end >= 0) close(end);
    end = -1;
  }
}

// The display GLUT will open: its -display option, else $DISPLAY.
const char* glutDisplayOption(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-display") == 0) return argv[i + 1];
  }
  return nullptr;
}

// The connection has gone: nothing more can be shown, and the GL driver's
// clean-up at exit would only talk to the dead connection. Says why and ends.
// Ends the viewer on an error without the driver's teardown at exit: nothing
// of the viewer's needs it then (a picture is saved whole or not at all), and
// Mesa's teardown can meet its own rasterizer threads still at work.
[[noreturn]] void endOnError() {
  std::fflush(stdout);
  _exit(1);
}

int xConnectionLost(Display* display) {
  if (watcher && display != watcher) {
    // The server drops a client that another one kills (xkill, xdotool
    // windowkill) and goes on serving the watcher. If it has gone instead,
    // this round trip fails and comes back here for the watcher.
    XSync(watcher, False);
    std::printf("Error: the X server %s closed the connection\n", DisplayString(display));
  } else {
    std::printf("Error: lost the connection to the X server %s\n", DisplayString(display));
  }
  endOnError();
}

// "Usage:", "Examples:" and "$ " lines are the forms help2man makes the man
// page's synopsis and examples of.
const char* const usage =
    "Usage: ifsmorph [LIST.txt | FILE.ifs | FOLDER] [-display DISPLAY] [-geometry WxH+X+Y]\n"
    "\n"
    "Shows a morph of iterated function systems in a window: each parameter file\n"
    "the list names is a keyframe, blended into the next over 100 frames, the last\n"
    "back into the first. Without an argument the list is list.txt beside the\n"
    "program; where there is none, the samples installed with it, and the first\n"
    "line then says \"Showing PATH\".\n"
    "\n"
    "Arguments:\n"
    "  LIST.txt              a list of parameter files, one a line\n"
    "  FILE.ifs              one parameter file, shown alone\n"
    "  FOLDER                the list.txt in FOLDER\n"
    "  -display DISPLAY      the X server to show the window on\n"
    "  -geometry WxH+X+Y     the window's size and place (other GLUT options too)\n"
    "  --version             the version, and the git revision built\n"
    "  -h, --help            this text\n"
    "\n"
    "Keys:\n"
    "  space                 pause or go on\n"
    "  right, left           one frame on or back, while paused; each drawn as\n"
    "                        ifsmorph-export --frame N draws it\n"
    "  s                     save the picture as ifsmorph-NNNNNN.png (N the frame)\n"
    "                        in the folder the viewer was started from\n"
    "  f                     full screen, or back\n"
    "  d                     the density view: the frame as ifsmorph-export\n"
    "                        --quality draws it, sharpening while paused; s there\n"
    "                        saves it and prints the exporter's command for it\n"
    "  c, +, -               in the density view: the next palette, exposure up, down\n"
    "  e                     edit the keyframe at or before the frame shown, or\n"
    "                        back to the morph (Esc too, while editing); then\n"
    "                        1 ... 9, 0 or Tab select a map, the left button\n"
    "                        drags it or a corner of it, [ ] its weight, n a\n"
    "                        half-size copy, x removes it, u U undo and redo,\n"
    "                        w writes the keyframe, r R a random set, m mutates\n"
    "                        the map\n"
    "  a                     add the frame shown as key-NNN.ifs after the current\n"
    "                        keyframe of the list\n"
    "  q, Esc                quit\n"
    "\n"
    "Examples:\n"
    "  $ ifsmorph\n"
    "  $ ifsmorph my-keys/list.txt\n"
    "  $ ifsmorph my-keys\n";

// GLUT's own options, which glutInit takes out of the arguments; the first two
// take a value.
bool isGlutOption(const char* arg, bool& takesValue) {
  takesValue = std::strcmp(arg, "-display") == 0 || std::strcmp(arg, "-geometry") == 0;
  return takesValue || std::strcmp(arg, "-direct") == 0 || std::strcmp(arg, "-indirect") == 0 ||
         std::strcmp(arg, "-iconic") == 0 || std::strcmp(arg, "-gldebug") == 0 ||
         std::strcmp(arg, "-sync") == 0;
}

// What the command line asks for besides GLUT's options, read before
// glutInit: --help must need no display, and the keyframes are read before
// the toolkit starts.
struct Arguments {
  bool help = false;
  bool version = false;
  std::string input;  // a list, a parameter file or a folder; empty: the list beside the program
  std::string error;  // a line for the console when the arguments make no sense
};

Arguments readArguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    bool takesValue = false;
    if (isGlutOption(arg, takesValue)) {
      i += takesValue ? 1 : 0;
    } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      args.help = true;
    } else if (std::strcmp(arg, "--version") == 0) {
      args.version = true;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      args.error = std::string("Error: unknown option '") + arg + "' (ifsmorph --help lists the options)";
    } else if (!args.input.empty()) {
      args.error = std::string("Error: one list at a time: '") + args.input + "' and '" + arg + "'";
    } else {
      args.input = arg;
    }
  }
  return args;
}

// The installed samples, for a viewer with no list.txt beside it: from
// PREFIX/bin to PREFIX/share/ifsmorph/samples.
std::string installedSamples(const std::string& dir) {
  return (std::filesystem::path(dir) / ".." / "share" / "ifsmorph" / "samples" / "list.txt")
      .lexically_normal()
      .string();
}

// The keyframes the arguments name, else the list beside the program, else
// the installed samples, which are then named on the first line.
bool loadShown(const Arguments& args, const char* programPath) {
  std::error_code error;
  if (!args.input.empty()) {
    const bool folder = std::filesystem::is_directory(args.input, error);
    const std::string input = folder ? args.input + "/list.txt" : args.input;
    shownInput = input;
    if (!loadInput(input, false, sequence)) return false;
    printWarnings(input, false, Renderer::window, stderr);
    return true;
  }
  const std::string dir = startupDir(programPath);
  if (!std::filesystem::exists(dir + "/list.txt", error)) {
    const std::string samples = installedSamples(dir);
    if (std::filesystem::exists(samples, error)) {
      std::printf("Showing %s\n", samples.c_str());
      shownInput = samples;
      return loadInput(samples, false, sequence);
    }
  }
  // What the checker warns about goes to standard error, so that the
  // console's standard output stays as it is.
  shownInput = dir + "/list.txt";
  return loadKeyframes(dir, "list.txt", sequence, stderr);
}

void display() {
  // No raster position, viewport or pixel-store state is ever set, so the
  // buffer's first word lands on the window's lower-left corner.
  const bool density = densityViewOn() && densityBuffer().dataw > 0;
  const PixelBuffer& picture = density ? densityBuffer() : pixels();
  if (editor.on) drawEdited(editor, picture);  // the outlines over whichever picture is shown
  const PixelBuffer& buffer = editor.on ? editor.shown : picture;
  glDrawPixels(buffer.dataw, buffer.datah, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, buffer.data.data());
  glutSwapBuffers();
}

// The density view's picture of the frame shown, sharpening, while paused;
// playing, of the frame the morph is at.
void askDensity() {
  const PixelBuffer& buffer = pixels();
  if (editor.on) {
    askDensityFrame(editor.now.set, shownFrame, buffer.dataw, buffer.datah, true);
  } else if (paused) {
    ParamList set = sequence.current;
    askDensityFrame(paramsAtFrame(set, sequence, shownFrame), shownFrame, buffer.dataw, buffer.datah, true);
  } else {
    askDensityFrame(currentParams(sequence), sequenceFrame, buffer.dataw, buffer.datah, false);
  }
}

// Frame `frame` drawn as the exporter draws it, from that frame's random
// state: going on from here the window stays in step with the exporter.
void showFrame(std::uint64_t frame) {
  sequenceFrame = frame;
  setSequenceFrame(sequence, frame);
  setCurrent(currentParams(sequence));
  setRandomState(frameRandomState(frame));
  PixelBuffer& buffer = pixels();
  clearHits(buffer);
  renderIFS(buffer);
  buffer.rendered = true;
  shownFrame = frame;
  if (densityViewOn()) askDensity();
  glutPostRedisplay();
}

// The keyframe being edited, drawn as frame k x 100 is, with its outlines.
void showEdited() {
  sequence.keys[static_cast<std::size_t>(editor.key)] = editor.now.set;
  shownFrame = static_cast<std::uint64_t>(editor.key) * static_cast<std::uint64_t>(sequence.framesPerKey);
  setCurrent(editor.now.set);
  setRandomState(frameRandomState(shownFrame));
  PixelBuffer& buffer = pixels();
  clearHits(buffer);
  renderIFS(buffer);
  buffer.rendered = true;
  if (densityViewOn()) askDensity();  // sharpening again from the start
  glutPostRedisplay();
}

// A window larger than memory allows ends the viewer with one line.
void allocDataOrExit(int w, int h) {
  if (allocData(w, h)) return;
  std::printf("Error: cannot allocate a pixel buffer of %d x %d\n", w, h);
  endOnError();
}

// The largest viewport the GL takes. Past it Mesa's software driver and the
// X connection give way (an assertion in libxcb at 32767 x 32767) after
// several times the picture's memory is spent (6.4 GB at 16384 x 16384).
GLint largest[2] = {0, 0};

void reshape(int w, int h) {
  if (w > largest[0] || h > largest[1]) {
    std::printf("Error: a window of %d x %d is larger than the GL can draw (at most %d x %d)\n", w,
                h, largest[0], largest[1]);
    endOnError();
  }
  // The buffer, its hit list and Mesa's copies of it on their way to the
  // screen take about 24 bytes a pixel (measured: 6.4 GB at 16384 x 16384).
  // Past what the process may use, the kernel would kill it with no line.
  const std::uint64_t needed = std::uint64_t{24} * static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  const std::uint64_t usable = usableMemory();
  if (needed > usable) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    std::printf("Error: a window of %d x %d needs about %llu MiB, and this process may use %llu MiB\n", w, h,
                static_cast<unsigned long long>(needed / mib), static_cast<unsigned long long>(usable / mib));
    endOnError();
  }
  allocDataOrExit(w, h);
  // Paused, nothing idles to draw the new buffer.
  if (editor.on) {
    showEdited();
  } else if (paused) {
    showFrame(shownFrame);
  }
  glutPostRedisplay();
}

// One animation frame takes two idle steps: render, then move the morph on.
void idle() {
  exitIfGone();
  if (densityViewOn()) {
    // Each density frame is shown when drawn, then the morph moves on.
    if (!takeDensityPicture()) {
      waitForDensityPicture();
      return;
    }
    shownFrame = sequenceFrame;
    stepSequence(sequence);
    ++sequenceFrame;
    askDensity();
    glutPostRedisplay();
    return;
  }
  PixelBuffer& buffer = pixels();
  if (buffer.rendered) {
    stepSequence(sequence);
    ++sequenceFrame;
    setCurrent(currentParams(sequence));
    buffer.rendered = false;
  } else {
    // Nothing but renderIFS(buffer) writes the buffer, so clearing what the
    // last render hit clears it all.
    clearHits(buffer);
    renderIFS(buffer);
    buffer.rendered = true;
    shownFrame = sequenceFrame;
  }
  glutPostRedisplay();
}

// While paused nothing idles, and this keeps watching for the window's end.
void watchWhilePaused(int) {
  exitIfGone();
  if (densityViewOn() && takeDensityPicture()) glutPostRedisplay();
  if (paused) glutTimerFunc(50, watchWhilePaused, 0);
}

void setPaused(bool pause) {
  paused = pause;
  glutIdleFunc(paused ? nullptr : idle);
  if (paused) glutTimerFunc(50, watchWhilePaused, 0);
  if (densityViewOn()) askDensity();
}

// d: the density view of the same frame, or back to the window's exact picture of it.
void toggleView() {
  toggleDensityView();
  if (densityViewOn()) {
    askDensity();
  } else if (editor.on) {
    showEdited();
  } else {
    showFrame(shownFrame);
  }
}

// The picture shown, as ifsmorph-NNNNNN.png in the working folder: the
// file ifsmorph-export writes for that frame at the window's size, texts
// and all.
void savePicture() {
#if defined(IFSMORPH_SAVE)
  const PixelBuffer& buffer = pixels();
  PictureSettings settings;
  settings.frame = static_cast<std::int64_t>(shownFrame);
  settings.width = buffer.dataw;
  settings.height = buffer.datah;
  saveWindowPng(pngImage(buffer), sequence, shownInput, settings, false);
#else
  std::printf("Error: this viewer was built without libpng and cannot save pictures\n");
#endif
}

// The keyframe at or before the frame shown, from 0.
int keyframeShown() {
  const auto keys = static_cast<std::uint64_t>(sequence.keys.size());
  return static_cast<int>(shownFrame / static_cast<std::uint64_t>(sequence.framesPerKey) % keys);
}

// e: edit the keyframe at or before the frame shown; e or Esc again goes
// back to the morph, from that keyframe.
void toggleEditing() {
  if (!editor.on) {
    const int key = keyframeShown();
    editor.wasPaused = paused;
    setPaused(true);
    startEditing(editor, sequence.keys[static_cast<std::size_t>(key)], key, keyframePath(shownInput, key));
    std::printf("Editing %s (keyframe %d)\n", editor.path.c_str(), key + 1);
    showEdited();
    return;
  }
  editor.on = false;
  sequence.keys[static_cast<std::size_t>(editor.key)] = editor.now.set;
  sequence.current.count = sequence.keys[0].count;  // the first keyframe's, as when it was read
  showFrame(shownFrame);
  setPaused(editor.wasPaused);
}

// a: the frame shown (the set edited, or a blend) as a new keyframe after the current one.
void addShownKeyframe() {
  const int key = editor.on ? editor.key : keyframeShown();
  ParamList set = sequence.current;  // the map count the blend keeps
  std::string comment;
  if (editor.on) {
    set = editor.now.set;
    comment = editor.now.comment;
  } else {
    paramsAtFrame(set, sequence, shownFrame);
    comment = "frame " + std::to_string(shownFrame) + " of the morph of " + shownInput;
  }
  std::string written;
  if (const auto why = addKeyframeFile(shownInput, key, set, comment, written)) {
    std::printf("Error: %s\n", why->c_str());
    return;
  }
  sequence.keys.insert(sequence.keys.begin() + key + 1, set);
  std::printf("Wrote %s\n", written.c_str());
  std::printf("Added it to %s after keyframe %d\n", shownInput.c_str(), key + 1);
}

void keyboard(unsigned char key, int, int) {
  if (editor.on) {
    if (key == 'e' || key == 27) {
      toggleEditing();
      return;
    }
    const EditResult done = editKey(editor, key);
    if (!done.line.empty()) std::printf("%s\n", done.line.c_str());
    if (done.changed) showEdited();
    if (done.taken || key == ' ') return;  // the others as ever; a saved picture has no outlines
  }
  switch (key) {
    case 'q':
    case 27:  // Esc
      std::exit(0);
    case ' ':
      setPaused(!paused);
      break;
    case 's':
      if (densityViewOn()) {
        saveDensityPicture(sequence, shownInput);
      } else {
        savePicture();
      }
      break;
    case 'd':
      toggleView();
      break;
    case 'c':
      if (densityViewOn()) nextDensityPalette();
      break;
    case '+':
    case '-':
      if (densityViewOn()) changeDensityExposure(key == '+' ? 1 : -1);
      break;
    case 'f':
      glutFullScreenToggle();
      break;
    case 'e':
      toggleEditing();
      break;
    case 'a':
      addShownKeyframe();
      break;
    default:
      break;
  }
}

void mouse(int button, int state, int x, int y) {
  if (!editor.on || button != GLUT_LEFT_BUTTON) return;
  if (state == GLUT_DOWN) {
    pressAt(editor, pixels().dataw, pixels().datah, x, y);
  } else {
    release(editor);
  }
}

void motion(int x, int y) {
  if (editor.on && dragTo(editor, pixels().dataw, pixels().datah, x, y)) showEdited();
}

void special(int key, int, int) {
  if (!paused || editor.on) return;
  if (key == GLUT_KEY_RIGHT) showFrame(shownFrame + 1);
  if (key == GLUT_KEY_LEFT && shownFrame > 0) showFrame(shownFrame - 1);
}

}  // namespace

int main(int argc, char** argv) {
  // The loop never returns and the console is often a pipe: every line must
  // reach it as it is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Every frame the GL driver allocates and frees blocks the size of the
  // window (8 MB at 1920 x 1080).
  keepFreedMemory();
  const char* programPath = argc > 0 ? argv[0] : "";
  const Arguments args = readArguments(argc, argv);
  if (!args.error.empty()) {
    std::printf("%s\n", args.error.c_str());
    return 1;
  }
  if (args.help || args.version) {
    std::fputs(args.help ? usage : viewerVersion, stdout);
    if (!args.help) std::fputc('\n', stdout);
    return 0;
  }

  // Everything that can be wrong with the files is found before a window opens.
  if (!loadShown(args, programPath)) return 1;

  std::printf("Starting GLUT:\n");
  XInitThreads();  // two threads use Xlib while GLUT makes the window
  const char* displayName = glutDisplayOption(argc, argv);  // before glutInit takes it out
  // The window's size and place before glutInit, so that a -geometry given wins.
  glutInitWindowSize(500, 500);
  glutInitWindowPosition(0, 0);
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA);
  // The watcher and the handlers are in place before the window exists: it
  // can be destroyed while GLUT is still making it.
  watcher = XOpenDisplay(displayName);
  if (!watcher) {
    std::printf("Error: cannot open a second connection to the X server\n");
    return 1;
  }
  int glxEventBase = 0;
  glXQueryExtension(watcher, &glxErrorBase, &glxEventBase);
  xlibErrors = XSetErrorHandler(onXError);
  XSetIOErrorHandler(xConnectionLost);
  CreationWatch creation;
  startCreationWatch(creation);
  glutCreateWindow(programPath);
  stopCreationWatch(creation);
  window = glXGetCurrentDrawable();
  // A window destroyed before the server takes this hears no DestroyNotify
  // but fails it with BadWindow, which the handler notes: either way the
  // first idle step knows.
  XSelectInput(watcher, window, StructureNotifyMask);
  XSync(watcher, False);

  // GLEW is only initialised (no extension is used); its status is shown.
  const GLenum glewStatus = glewInit();
  std::printf("\tExtensions: %s\n", reinterpret_cast<const char*>(glewGetErrorString(glewStatus)));

  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, largest);
  allocDataOrExit(100, 100);
  setCurrent(currentParams(sequence));
  std::printf("Main Loop\n");
  glutDisplayFunc(display);
  glutIdleFunc(idle);
  glutReshapeFunc(reshape);
  glutKeyboardFunc(keyboard);
  glutSpecialFunc(special);
  glutMouseFunc(mouse);
  glutMotionFunc(motion);
  glutMainLoop();
  return 0;
}
