// The viewer's window: start-up, and the three GLUT callbacks that show the
// pixel buffer, follow the window's size and alternate rendering a frame with
// moving the morph on. Every GL, GLUT and GLEW call lives in this file.
#include <GL/glew.h>
#include <GL/glut.h>

#include <cstdio>
#include <cstdlib>

#include "ifs/sequence.h"
#include "render/pixels.h"
#include "render/render.h"
#include "keyframes/filelist.h"
#include "keyframes/keyframes.h"

namespace {

ParamSequence sequence;  // moved on by idle; lives until the process ends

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
  PixelBuffer& buffer = pixels();
  if (buffer.rendered) {
    stepSequence(sequence);
    setCurrent(currentParams(sequence));
    buffer.rendered = false;
  } else {
    clearData();
    renderIFS(buffer.data.data(), buffer.dataw, buffer.datah);
    buffer.rendered = true;
  }
  glutPostRedisplay();
}

}  // namespace

int main(int argc, char** argv) {
  // The loop never returns and the console is often a pipe: every line must
  // reach it as it is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* programPath = argc > 0 ? argv[0] : "";

  // Everything that can be wrong with the files is found before a window opens.
  if (!loadKeyframes(startupDir(programPath), "list.txt", sequence)) return 1;

  std::printf("Starting GLUT:\n");
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA);
  glutInitWindowSize(500, 500);
  glutInitWindowPosition(0, 0);
  glutCreateWindow(programPath);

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
