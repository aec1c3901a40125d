// The viewer's window: start-up, and the three GLUT callbacks that show the
// pixel buffer, follow the window's size and alternate rendering a frame with
// moving the morph on. Every GL, GLUT and GLEW call lives in this file.
#include <GL/glew.h>
#include <GL/glut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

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

// Drawing that was on its way when the window went fails with BadDrawable or
// BadWindow on it: no error, the window is closed. Every other X error goes
// to Xlib's own report.
int xError(Display* display, XErrorEvent* error) {
  if ((error->error_code == BadDrawable || error->error_code == BadWindow) &&
      error->resourceid == window) {
    return 0;
  }
  return xlibErrors(display, error);
}

// A window destroyed from outside ends the viewer as a close request does.
void exitIfDestroyed() {
  while (XPending(watcher) > 0) {
    XEvent event;
    XNextEvent(watcher, &event);
    if (event.type == DestroyNotify) std::exit(0);
  }
}

// The X server has gone: nothing more can be shown, and the GL driver's
// clean-up at exit would only talk to the dead connection. Says so and ends.
int xConnectionLost(Display* display) {
  std::printf("Error: lost the connection to the X server %s\n", DisplayString(display));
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

void reshape(int w, int h) {
  allocDataOrExit(w, h);
  glutPostRedisplay();
}

// One animation frame takes two idle steps: render, then move the morph on.
void idle() {
  exitIfDestroyed();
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
  if (!loadKeyframes(startupDir(programPath), "list.txt", sequence)) return 1;

  std::printf("Starting GLUT:\n");
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA);
  glutInitWindowSize(500, 500);
  glutInitWindowPosition(0, 0);
  glutCreateWindow(programPath);
  window = glXGetCurrentDrawable();
  xlibErrors = XSetErrorHandler(xError);
  XSetIOErrorHandler(xConnectionLost);
  watcher = XOpenDisplay(DisplayString(glXGetCurrentDisplay()));
  if (!watcher) {
    std::printf("Error: cannot open a second connection to the X server\n");
    return 1;
  }
  XSelectInput(watcher, window, StructureNotifyMask);
  XSync(watcher, False);  // watching from now on

  // GLEW is only initialised (no extension is used); its status is shown.
  const GLenum glewStatus = glewInit();
  std::printf("\tExtensions: %s\n", reinterpret_cast<const char*>(glewGetErrorString(glewStatus)));

  allocDataOrExit(100, 100);
  setCurrent(currentParams(sequence));
  std::printf("Main Loop\n");
  glutDisplayFunc(display);
  glutIdleFunc(idle);
  glutReshapeFunc(reshape);
  glutMainLoop();
  return 0;
}
