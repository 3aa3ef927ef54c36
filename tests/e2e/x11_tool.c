/* What the end-to-end tests need of X that no installed tool does:
 *
 *   x11_tool close <window id>   sends the close request a window manager sends
 *                                when the user closes a window (a WM_PROTOCOLS
 *                                client message carrying WM_DELETE_WINDOW); the
 *                                virtual display has no window manager to do it
 *   x11_tool intern <atom name>  creates an atom, so that a program that sets a
 *                                property only when a window manager has made
 *                                its atom (SDL's _MOTIF_WM_HINTS) sets it here too
 *   x11_tool cursor <x> <y>      moves the pointer to (x, y) and prints "visible"
 *                                or "hidden": whether the cursor shown there has
 *                                any pixel that is not transparent (exit code 3
 *                                when built without the XFIXES extension)
 */
#include <X11/Xlib.h>
#ifdef HAVE_XFIXES
#include <X11/extensions/Xfixes.h>
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int sendClose(Display* display, Window window) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  return XSendEvent(display, window, False, NoEventMask, &event) ? 0 : 1;
}

static int printCursorVisibility(Display* display, int x, int y) {
#ifdef HAVE_XFIXES
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
  XSync(display, False);
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (!image) return 1;
  int visible = 0;
  for (int i = 0; i < image->width * image->height; ++i)
    if ((image->pixels[i] >> 24) & 0xFF) visible = 1;
  XFree(image);
  printf("%s\n", visible ? "visible" : "hidden");
  return 0;
#else
  (void)display, (void)x, (void)y;
  return 3;
#endif
}

int main(int argc, char** argv) {
  const int known = (argc == 3 && (strcmp(argv[1], "close") == 0 || strcmp(argv[1], "intern") == 0)) ||
                    (argc == 4 && strcmp(argv[1], "cursor") == 0);
  if (!known) {
    fprintf(stderr, "usage: %s close <window id> | intern <atom name> | cursor <x> <y>\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "%s: cannot open the display\n", argv[0]);
    return 1;
  }
  int result = 0;
  if (strcmp(argv[1], "close") == 0)
    result = sendClose(display, (Window)strtoul(argv[2], NULL, 0));
  else if (strcmp(argv[1], "intern") == 0)
    result = XInternAtom(display, argv[2], False) == None;
  else
    result = printCursorVisibility(display, atoi(argv[2]), atoi(argv[3]));
  XSync(display, False);
  XCloseDisplay(display);
  return result;
}
