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
 *   x11_tool text <window id> <line>...
 *                                exit code 0 when every line is drawn in the
 *                                window, in the message box's font (the X core
 *                                font set "-*-*-medium-r-normal--*-120-*-*-*-*-*-*"),
 *                                else 1 naming the first line not found: each
 *                                line is drawn into an image of its own and its
 *                                ink looked for, pixel for pixel, among the
 *                                window's pixels of another colour than its
 *                                background (the colour at its top-left corner)
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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

/* Whether the ink of `mask` (w x h, nonzero where drawn) appears in `image` at
 * some place where exactly those pixels differ from the background. */
static int inkFound(XImage* image, const unsigned char* mask, int w, int h) {
  const unsigned long background = XGetPixel(image, 0, 0);
  for (int oy = 0; oy + h <= image->height; ++oy)
    for (int ox = 0; ox + w <= image->width; ++ox) {
      int match = 1;
      for (int y = 0; y < h && match; ++y)
        for (int x = 0; x < w; ++x)
          if ((XGetPixel(image, ox + x, oy + y) != background) != mask[y * w + x]) {
            match = 0;
            break;
          }
      if (match) return 1;
    }
  return 0;
}

static int findText(Display* display, Window window, int count, char** lines) {
  char** missingCharsets = NULL;
  int missingCount = 0;
  char* defaultString = NULL;
  XFontSet fonts = XCreateFontSet(display, "-*-*-medium-r-normal--*-120-*-*-*-*-*-*", &missingCharsets,
                                  &missingCount, &defaultString);
  if (missingCharsets) XFreeStringList(missingCharsets);
  if (!fonts) {
    fprintf(stderr, "x11_tool: no font for the message box's pattern (X core fonts missing?)\n");
    return 1;
  }
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return 1;
  XImage* image = XGetImage(display, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height,
                            AllPlanes, ZPixmap);
  if (!image) return 1;
  const int screen = DefaultScreen(display);
  int result = 0;
  for (int i = 0; i < count && result == 0; ++i) {
    const int length = (int)strlen(lines[i]);
    XRectangle ink, logical;
    Xutf8TextExtents(fonts, lines[i], length, &ink, &logical);
    const int w = logical.width, h = logical.height;
    if (w <= 0 || h <= 0) continue;
    Pixmap pixmap = XCreatePixmap(display, window, (unsigned)w, (unsigned)h, (unsigned)attributes.depth);
    GC gc = XCreateGC(display, pixmap, 0, NULL);
    XSetForeground(display, gc, BlackPixel(display, screen));
    XFillRectangle(display, pixmap, gc, 0, 0, (unsigned)w, (unsigned)h);
    XSetForeground(display, gc, WhitePixel(display, screen));
    Xutf8DrawString(display, pixmap, fonts, gc, 0, -logical.y, lines[i], length);
    XImage* drawn = XGetImage(display, pixmap, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    unsigned char* mask = calloc((size_t)w * (size_t)h, 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) mask[y * w + x] = XGetPixel(drawn, x, y) != BlackPixel(display, screen);
    if (!inkFound(image, mask, w, h)) {
      printf("not found: %s\n", lines[i]);
      result = 1;
    }
    free(mask);
    XDestroyImage(drawn);
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
  }
  XDestroyImage(image);
  XFreeFontSet(display, fonts);
  return result;
}

int main(int argc, char** argv) {
  const int known = (argc == 3 && (strcmp(argv[1], "close") == 0 || strcmp(argv[1], "intern") == 0)) ||
                    (argc == 4 && strcmp(argv[1], "cursor") == 0) || (argc >= 4 && strcmp(argv[1], "text") == 0);
  if (!known) {
    fprintf(stderr, "usage: %s close <window id> | intern <atom name> | cursor <x> <y> | text <window id> <line>...\n",
            argv[0]);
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
  else if (strcmp(argv[1], "text") == 0)
    result = findText(display, (Window)strtoul(argv[2], NULL, 0), argc - 3, argv + 3);
  else
    result = printCursorVisibility(display, atoi(argv[2]), atoi(argv[3]));
  XSync(display, False);
  XCloseDisplay(display);
  return result;
}
