// The viewer's window: start-up, and the three GLUT callbacks that show the
// pixel buffer, follow the window's size and alternate rendering a frame with
// moving the morph on. Every GL, GLUT and GLEW call lives in this file.
#include <GL/glew.h>
#include <GL/glut.h>
#include <GL/glx.h>
#include <X11/Xproto.h>  // the types GL/glxproto.h needs
#include <GL/glxproto.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "ifs/sequence.h"
#include "render/pixels.h"
#include "render/render.h"
#include "keyframes/filelist.h"
#include "keyframes/keyframes.h"

namespace {

ParamSequence sequence;  // moved on by idle; lives until the process ends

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
// there is to be bad.
int onXError(Display* display, XErrorEvent* error) {
  const int code = error->error_code;
  if ((code == BadDrawable || code == BadWindow || code == glxErrorBase + GLXBadDrawable) &&
      (window == 0 || error->resourceid == window)) {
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
    windowGone = event.type == DestroyNotify;
  }
  if (windowGone) std::exit(0);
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
  std::fflush(stdout);
  _exit(1);
}

void display() {
  // No raster position, viewport or pixel-store state is ever set, so the
  // buffer's first word lands on the window's lower-left corner.
  const PixelBuffer& buffer = pixels();
  glDrawPixels(buffer.dataw, buffer.datah, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, buffer.data.data());
  glutSwapBuffers();
}

// A window larger than memory allows ends the viewer with one line.
void allocDataOrExit(int w, int h) {
  if (allocData(w, h)) return;
  std::printf("Error: cannot allocate a pixel buffer of %d x %d\n", w, h);
  std::exit(1);
}

// The largest viewport the GL takes. Past it Mesa's software driver and the
// X connection give way (an assertion in libxcb at 32767 x 32767) after
// several times the picture's memory is spent (6.4 GB at 16384 x 16384).
GLint largest[2] = {0, 0};

void reshape(int w, int h) {
  if (w > largest[0] || h > largest[1]) {
    std::printf("Error: a window of %d x %d is larger than the GL can draw (at most %d x %d)\n", w,
                h, largest[0], largest[1]);
    std::exit(1);
  }
  allocDataOrExit(w, h);
  glutPostRedisplay();
}

// One animation frame takes two idle steps: render, then move the morph on.
void idle() {
  exitIfGone();
  PixelBuffer& buffer = pixels();
  if (buffer.rendered) {
    stepSequence(sequence);
    setCurrent(currentParams(sequence));
    buffer.rendered = false;
  } else {
    // Nothing but renderIFS(buffer) writes the buffer, so clearing what the
    // last render hit clears it all.
    clearHits(buffer);
    renderIFS(buffer);
    buffer.rendered = true;
  }
  glutPostRedisplay();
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

  // Everything that can be wrong with the files is found before a window opens.
  if (!loadKeyframes(startupDir(programPath), "list.txt", sequence, stderr)) return 1;

  std::printf("Starting GLUT:\n");
  const char* displayName = glutDisplayOption(argc, argv);  // before glutInit takes it out
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA);
  glutInitWindowSize(500, 500);
  glutInitWindowPosition(0, 0);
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
  glutCreateWindow(programPath);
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
  glutMainLoop();
  return 0;
}
