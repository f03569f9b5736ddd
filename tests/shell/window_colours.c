/* Counts the pixels of a window on the X display that lie near a colour:
 *
 *   window_colours WINDOW R G B TOLERANCE
 *
 * prints the count (a pixel counts when each of its channels is within TOLERANCE of R, G, B).
 * The Xvfb tests use it to tell whether a window draws a picture (the application's logo). */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: %s WINDOW R G B TOLERANCE\n", argv[0]);
    return 2;
  }
  Window window = (Window)strtoul(argv[1], NULL, 0);
  long want[3] = {strtol(argv[2], NULL, 10), strtol(argv[3], NULL, 10), strtol(argv[4], NULL, 10)};
  long tolerance = strtol(argv[5], NULL, 10);
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
    fprintf(stderr, "the window is not shown\n");
    return 1;
  }
  XImage* image =
      XGetImage(display, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height, AllPlanes, ZPixmap);
  if (!image) {
    fprintf(stderr, "the window's picture could not be read\n");
    return 1;
  }
  long count = 0;
  for (int y = 0; y < image->height; y++) {
    for (int x = 0; x < image->width; x++) {
      unsigned long pixel = XGetPixel(image, x, y);
      long channel[3] = {(long)((pixel & image->red_mask) >> 16), (long)((pixel & image->green_mask) >> 8),
                         (long)(pixel & image->blue_mask)};
      if (labs(channel[0] - want[0]) <= tolerance && labs(channel[1] - want[1]) <= tolerance &&
          labs(channel[2] - want[2]) <= tolerance)
        count++;
    }
  }
  printf("%ld\n", count);
  XDestroyImage(image);
  XCloseDisplay(display);
  return 0;
}
