// The fair floor for the viewer's window: a bare GLUT loop that shows a buffer
// of the window's size with one glDrawPixels and swaps, with nothing to
// render. Its picture changes in one word every second redisplay, as the
// viewer's changes every animation frame: GL drivers keep the last picture
// drawn and skip the work when it comes again, so a picture that never
// changed would be no floor at all. GL is called only here.
// usage: ifsmorph_floor W H
#include <GL/glut.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<std::uint32_t> picture;
int width = 0, height = 0;
bool changeNext = true;

void display() {
  glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, picture.data());
  glutSwapBuffers();
}

void reshape(int w, int h) {
  picture.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0x000FFFFF);
  width = w;
  height = h;
  glutPostRedisplay();
}

void idle() {
  if (changeNext && !picture.empty()) picture[picture.size() / 2] += 0x000FFFFF;
  changeNext = !changeNext;
  glutPostRedisplay();
}

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  if (argc != 3) return 2;
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA);
  glutInitWindowSize(std::atoi(argv[1]), std::atoi(argv[2]));
  glutInitWindowPosition(0, 0);
  glutCreateWindow("ifsmorph_floor");
  glutDisplayFunc(display);
  glutIdleFunc(idle);
  glutReshapeFunc(reshape);
  glutMainLoop();
  return 0;
}
