// A user's program holding the clipboard in tests, as a browser holds a copy: it offers several
// types, some of which it never answers (as a browser leaves a read of SAVE_TARGETS open).
//   kiv_clipboard_owner x11|wayland offer TYPE=FILE|TYPE=- ...
//     takes the CLIPBOARD (X11, $DISPLAY) or the selection (Wayland's data-control,
//     $WAYLAND_DISPLAY) with each TYPE served from FILE's bytes, "-" never answered; prints
//     "owned" once it holds it, "asked TYPE" for each request and "lost" when another program
//     takes it, and serves until killed.
//   kiv_clipboard_owner wayland read TYPE
//     writes the current selection's TYPE to standard output (exit 2 when nothing or no answer
//     within 3 s); "wayland types" prints the offered types, one a line.
// pipe2
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wayland-client.h>

#include "wlr-data-control-unstable-v1-client-protocol.h"

enum { maxTypes = 32 };

struct Offered {
  const char* type;
  unsigned char* data;  // NULL: never answered
  size_t size;
};

static struct Offered offered[maxTypes];
static int offeredCount = 0;

static void fail(const char* why) {
  fprintf(stderr, "kiv_clipboard_owner: %s\n", why);
  exit(1);
}

static void readFile(const char* path, struct Offered* into) {
  FILE* file = fopen(path, "rb");
  if (!file) fail("cannot open a type's file");
  size_t capacity = 4096;
  into->data = malloc(capacity);
  into->size = 0;
  size_t n;
  while ((n = fread(into->data + into->size, 1, capacity - into->size, file)) > 0) {
    into->size += n;
    if (into->size == capacity) {
      capacity *= 2;
      into->data = realloc(into->data, capacity);
    }
  }
  fclose(file);
}

static void parseOffers(int argc, char** argv) {
  for (int i = 0; i < argc && offeredCount < maxTypes; ++i) {
    char* equals = strrchr(argv[i], '=');
    if (!equals) fail("an offer is TYPE=FILE or TYPE=-");
    *equals = '\0';
    struct Offered* o = &offered[offeredCount++];
    o->type = argv[i];
    if (strcmp(equals + 1, "-") != 0) readFile(equals + 1, o);
  }
}

static void say(const char* line) {
  printf("%s\n", line);
  fflush(stdout);
}

// --- X11 ---

static int x11Offer(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) fail("no X display");
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  Atom targets = XInternAtom(display, "TARGETS", False);
  Atom timestamp = XInternAtom(display, "TIMESTAMP", False);
  Atom atoms[maxTypes];
  for (int i = 0; i < offeredCount; ++i) atoms[i] = XInternAtom(display, offered[i].type, False);
  // The server's time, from a property change of our own: ownership is claimed at a real time.
  XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, (const unsigned char*)"owner", 5);
  XEvent event;
  do XNextEvent(display, &event);
  while (event.type != PropertyNotify);
  const Time owned = event.xproperty.time;
  XSetSelectionOwner(display, clipboard, window, owned);
  if (XGetSelectionOwner(display, clipboard) != window) fail("the CLIPBOARD was not taken");
  say("owned");
  for (;;) {
    XNextEvent(display, &event);
    if (event.type == SelectionClear) {
      say("lost");
      continue;
    }
    if (event.type != SelectionRequest) continue;
    XSelectionRequestEvent* request = &event.xselectionrequest;
    char* targetName = XGetAtomName(display, request->target);
    printf("asked %s\n", targetName ? targetName : "?");
    fflush(stdout);
    if (targetName) XFree(targetName);
    XSelectionEvent reply = {.type = SelectionNotify,
                             .display = display,
                             .requestor = request->requestor,
                             .selection = request->selection,
                             .target = request->target,
                             .property = None,
                             .time = request->time};
    const Atom property = request->property != None ? request->property : request->target;
    if (request->target == targets) {
      Atom list[maxTypes + 2] = {targets, timestamp};
      for (int i = 0; i < offeredCount; ++i) list[i + 2] = atoms[i];
      XChangeProperty(display, request->requestor, property, XA_ATOM, 32, PropModeReplace, (unsigned char*)list,
                      offeredCount + 2);
      reply.property = property;
    } else if (request->target == timestamp) {
      long time = (long)owned;
      XChangeProperty(display, request->requestor, property, XA_INTEGER, 32, PropModeReplace, (unsigned char*)&time,
                      1);
      reply.property = property;
    } else {
      int found = -1;
      for (int i = 0; i < offeredCount; ++i) {
        if (atoms[i] == request->target) found = i;
      }
      // Never answered: the requestor waits for a notice that does not come.
      if (found >= 0 && !offered[found].data) continue;
      if (found >= 0) {
        XChangeProperty(display, request->requestor, property, request->target, 8, PropModeReplace,
                        offered[found].data, (int)offered[found].size);
        reply.property = property;
      }
    }
    XSendEvent(display, request->requestor, False, NoEventMask, (XEvent*)&reply);
    XFlush(display);
  }
  return 0;
}

// --- Wayland data-control ---

struct WaylandState {
  struct wl_seat* seat;
  struct zwlr_data_control_manager_v1* manager;
  struct zwlr_data_control_offer_v1* selection;
  const char* types[256];
  int typeCount;
};

static void registryGlobal(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                           uint32_t version) {
  (void)version;
  struct WaylandState* state = data;
  if (strcmp(interface, wl_seat_interface.name) == 0 && !state->seat) {
    state->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  } else if (strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !state->manager) {
    state->manager = wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1);
  }
}
static void registryRemove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener registryListener = {registryGlobal, registryRemove};

static void sourceSend(void* data, struct zwlr_data_control_source_v1* source, const char* type, int fd) {
  (void)data, (void)source;
  printf("asked %s\n", type);
  fflush(stdout);
  for (int i = 0; i < offeredCount; ++i) {
    if (strcmp(offered[i].type, type) != 0) continue;
    // Never answered: the descriptor stays open, so the reader sees neither data nor an end.
    if (!offered[i].data) return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size_t done = 0;
    while (done < offered[i].size) {
      ssize_t n = write(fd, offered[i].data + done, offered[i].size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += (size_t)n;
    }
    break;
  }
  close(fd);
}
static void sourceCancelled(void* data, struct zwlr_data_control_source_v1* source) {
  (void)data;
  zwlr_data_control_source_v1_destroy(source);
  say("lost");
}
static const struct zwlr_data_control_source_v1_listener sourceListener = {sourceSend, sourceCancelled};

static void offerType(void* data, struct zwlr_data_control_offer_v1* offer, const char* type) {
  (void)offer;
  struct WaylandState* state = data;
  if (state->typeCount < 256) state->types[state->typeCount++] = strdup(type);
}
static const struct zwlr_data_control_offer_v1_listener offerListener = {offerType};

static void deviceOffer(void* data, struct zwlr_data_control_device_v1* device,
                        struct zwlr_data_control_offer_v1* offer) {
  (void)device;
  struct WaylandState* state = data;
  state->typeCount = 0;
  zwlr_data_control_offer_v1_add_listener(offer, &offerListener, state);
}
static void deviceSelection(void* data, struct zwlr_data_control_device_v1* device,
                            struct zwlr_data_control_offer_v1* offer) {
  (void)device;
  ((struct WaylandState*)data)->selection = offer;
}
static void deviceFinished(void* data, struct zwlr_data_control_device_v1* device) { (void)data, (void)device; }
// Bound at version 1: the primary selection's event is never sent.
static const struct zwlr_data_control_device_v1_listener deviceListener = {deviceOffer, deviceSelection,
                                                                           deviceFinished};

static struct wl_display* waylandConnect(struct WaylandState* state, struct zwlr_data_control_device_v1** device) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) fail("no Wayland display");
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, state);
  wl_display_roundtrip(display);
  if (!state->seat || !state->manager) fail("the compositor offers no data-control");
  *device = zwlr_data_control_manager_v1_get_data_device(state->manager, state->seat);
  zwlr_data_control_device_v1_add_listener(*device, &deviceListener, state);
  wl_display_roundtrip(display);
  return display;
}

static int waylandOffer(void) {
  struct WaylandState state = {0};
  struct zwlr_data_control_device_v1* device;
  struct wl_display* display = waylandConnect(&state, &device);
  struct zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(state.manager);
  zwlr_data_control_source_v1_add_listener(source, &sourceListener, &state);
  for (int i = 0; i < offeredCount; ++i) zwlr_data_control_source_v1_offer(source, offered[i].type);
  zwlr_data_control_device_v1_set_selection(device, source);
  wl_display_roundtrip(display);
  say("owned");
  while (wl_display_dispatch(display) >= 0) {
  }
  fail("the compositor went away");
  return 1;
}

static int waylandRead(const char* type) {
  struct WaylandState state = {0};
  struct zwlr_data_control_device_v1* device;
  struct wl_display* display = waylandConnect(&state, &device);
  if (!state.selection) return 2;
  if (!type) {
    for (int i = 0; i < state.typeCount; ++i) printf("%s\n", state.types[i]);
    return 0;
  }
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) fail("pipe");
  zwlr_data_control_offer_v1_receive(state.selection, type, pipe[1]);
  close(pipe[1]);
  wl_display_flush(display);
  char buffer[65536];
  for (;;) {
    struct pollfd p = {pipe[0], POLLIN, 0};
    if (poll(&p, 1, 3000) != 1) return 2;
    ssize_t n = read(pipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 2;
    if (n == 0) return 0;
    fwrite(buffer, 1, (size_t)n, stdout);
  }
}

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: kiv_clipboard_owner x11|wayland offer TYPE=FILE|- ... | wayland read TYPE | wayland types");
  const int x11 = strcmp(argv[1], "x11") == 0;
  if (strcmp(argv[2], "offer") == 0) {
    parseOffers(argc - 3, argv + 3);
    return x11 ? x11Offer() : waylandOffer();
  }
  if (!x11 && strcmp(argv[2], "read") == 0 && argc == 4) return waylandRead(argv[3]);
  if (!x11 && strcmp(argv[2], "types") == 0) return waylandRead(NULL);
  fail("unknown command");
  return 1;
}
