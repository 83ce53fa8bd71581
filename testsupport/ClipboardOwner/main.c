// A user's program holding the clipboard in tests, as a browser holds a copy: it offers several
// types, some of which it never answers (as a browser leaves a read of SAVE_TARGETS open), and
// can misbehave as some owners do.
//   kiv_clipboard_owner x11|wayland offer [OPTION ...] TYPE=FILE|TYPE=-|TYPE=!|TYPE=~ ...
//     takes the CLIPBOARD (X11, $DISPLAY) or the selection (Wayland's data-control,
//     $WAYLAND_DISPLAY) with each TYPE served from FILE's bytes, "-" never answered, "!" refused
//     (X11: an answer without a property; Wayland: closed at once), "~" sent in parts that never
//     end (1000 bytes every 0.4 s); prints "owned" once it holds it, "asked TYPE" for each request
//     and "lost" when another program takes it, and serves until killed. Options:
//       --primary            X11: the PRIMARY selection instead
//       --answer-after MS    each type's answer only after MS milliseconds
//       --targets-endless    X11: the list of types itself in parts that never end
//       --many-targets N:LEN X11: N more types in the list, each named by LEN bytes
//       --repeat-first N     X11: the list names the first type N more times
//       --retake-after MS    takes the selection again MS milliseconds after losing it ("retaken
//                            NS", the monotonic clock just before its request, then "owned")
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
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "wlr-data-control-unstable-v1-client-protocol.h"

enum { maxTypes = 32 };

enum Answer { answerData, answerNever, answerRefused, answerEndless };

struct Offered {
  const char* type;
  enum Answer answer;
  unsigned char* data;
  size_t size;
};

static struct Offered offered[maxTypes];
static int offeredCount = 0;

static struct {
  int primary;
  int answerAfterMs;
  int targetsEndless;
  int manyTargets, manyTargetLength;
  int repeatFirst;
  int retakeAfterMs;  // -1: never
} options = {0, 0, 0, 0, 0, 0, -1};

// The part an endless answer repeats, and the pause before each.
enum { endlessPart = 1000, endlessPauseMs = 400 };

// When it took the selection again, on the monotonic clock (what a test's steady clock reads).
static void sayRetaken(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  printf("retaken %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  fflush(stdout);
}

static void sleepMs(int ms) {
  struct timespec wait = {ms / 1000, (long)(ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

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
    const int more = i + 1 < argc;
    if (strcmp(argv[i], "--primary") == 0) {
      options.primary = 1;
      continue;
    }
    if (strcmp(argv[i], "--targets-endless") == 0) {
      options.targetsEndless = 1;
      continue;
    }
    if (more && strcmp(argv[i], "--answer-after") == 0) {
      options.answerAfterMs = atoi(argv[++i]);
      continue;
    }
    if (more && strcmp(argv[i], "--many-targets") == 0) {
      if (sscanf(argv[++i], "%d:%d", &options.manyTargets, &options.manyTargetLength) != 2) fail("--many-targets N:LEN");
      continue;
    }
    if (more && strcmp(argv[i], "--repeat-first") == 0) {
      options.repeatFirst = atoi(argv[++i]);
      continue;
    }
    if (more && strcmp(argv[i], "--retake-after") == 0) {
      options.retakeAfterMs = atoi(argv[++i]);
      continue;
    }
    char* equals = strrchr(argv[i], '=');
    if (!equals) fail("an offer is TYPE=FILE, TYPE=-, TYPE=! or TYPE=~");
    *equals = '\0';
    struct Offered* o = &offered[offeredCount++];
    o->type = argv[i];
    const char* how = equals + 1;
    o->answer = strcmp(how, "-") == 0 ? answerNever : strcmp(how, "!") == 0 ? answerRefused
                : strcmp(how, "~") == 0 ? answerEndless : answerData;
    if (o->answer == answerData) readFile(how, o);
  }
}

static void say(const char* line) {
  printf("%s\n", line);
  fflush(stdout);
}

// --- X11 ---

// An answer in parts (INCR) under way: each time the requestor deletes the property, the next
// part follows after a pause; it never ends.
struct Endless {
  Window requestor;
  Atom property;
  Atom type;
  int format;
  int active;
};
static struct Endless endless[8];

static Time serverTime(Display* display, Window window) {
  XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, (const unsigned char*)"owner", 5);
  XEvent event;
  do XWindowEvent(display, window, PropertyChangeMask, &event);
  while (event.type != PropertyNotify);
  return event.xproperty.time;
}

static void startEndless(Display* display, Window requestor, Atom property, Atom type, int format) {
  for (int i = 0; i < 8; ++i) {
    if (endless[i].active) continue;
    endless[i] = (struct Endless){requestor, property, type, format, 1};
    XSelectInput(display, requestor, PropertyChangeMask);
    long size = endlessPart;
    XChangeProperty(display, requestor, property, XInternAtom(display, "INCR", False), 32, PropModeReplace,
                    (unsigned char*)&size, 1);
    return;
  }
}

static void continueEndless(Display* display, const XPropertyEvent* deleted) {
  for (int i = 0; i < 8; ++i) {
    struct Endless* e = &endless[i];
    if (!e->active || e->requestor != deleted->window || e->property != deleted->atom) continue;
    sleepMs(endlessPauseMs);
    static unsigned char part[endlessPart];
    memset(part, 'x', sizeof part);
    XChangeProperty(display, e->requestor, e->property, e->type, e->format, PropModeReplace, part,
                    e->format == 32 ? endlessPart / 4 : endlessPart);
    XFlush(display);
  }
}

static int x11Offer(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) fail("no X display");
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);
  Atom selection = options.primary ? XA_PRIMARY : XInternAtom(display, "CLIPBOARD", False);
  Atom targets = XInternAtom(display, "TARGETS", False);
  Atom timestamp = XInternAtom(display, "TIMESTAMP", False);
  Atom atoms[maxTypes];
  for (int i = 0; i < offeredCount; ++i) atoms[i] = XInternAtom(display, offered[i].type, False);
  // The list as it is sent: the conventions' own targets, the types, the many and the repeated.
  const size_t listed = 2 + (size_t)offeredCount + (size_t)options.manyTargets +
                        (offeredCount > 0 ? (size_t)options.repeatFirst : 0);
  Atom* list = malloc(listed * sizeof(Atom));
  size_t n = 0;
  list[n++] = targets;
  list[n++] = timestamp;
  for (int i = 0; i < offeredCount; ++i) list[n++] = atoms[i];
  if (options.manyTargets > 0) {
    char** names = malloc((size_t)options.manyTargets * sizeof(char*));
    for (int i = 0; i < options.manyTargets; ++i) {
      names[i] = malloc((size_t)options.manyTargetLength + 1);
      memset(names[i], 'n', (size_t)options.manyTargetLength);
      snprintf(names[i], (size_t)options.manyTargetLength + 1, "x-many-%d-", i);
      names[i][strlen(names[i])] = 'n';
      names[i][options.manyTargetLength] = '\0';
    }
    XInternAtoms(display, names, options.manyTargets, False, list + n);
    n += (size_t)options.manyTargets;
  }
  for (int i = 0; offeredCount > 0 && i < options.repeatFirst; ++i) list[n++] = atoms[0];
  // The server's time, from a property change of our own: ownership is claimed at a real time.
  Time owned = serverTime(display, window);
  XSetSelectionOwner(display, selection, window, owned);
  if (XGetSelectionOwner(display, selection) != window) fail("the selection was not taken");
  say("owned");
  XEvent event;
  for (;;) {
    XNextEvent(display, &event);
    if (event.type == SelectionClear) {
      say("lost");
      if (options.retakeAfterMs >= 0) {
        sleepMs(options.retakeAfterMs);
        owned = serverTime(display, window);
        sayRetaken();
        XSetSelectionOwner(display, selection, window, owned);
        if (XGetSelectionOwner(display, selection) == window) say("owned");
      }
      continue;
    }
    if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
      continueEndless(display, &event.xproperty);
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
      if (options.targetsEndless) {
        startEndless(display, request->requestor, property, XA_ATOM, 32);
      } else {
        XChangeProperty(display, request->requestor, property, XA_ATOM, 32, PropModeReplace, (unsigned char*)list,
                        (int)n);
      }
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
      if (found >= 0 && offered[found].answer == answerNever) continue;
      if (options.answerAfterMs > 0) sleepMs(options.answerAfterMs);
      if (found >= 0 && offered[found].answer == answerEndless) {
        startEndless(display, request->requestor, property, request->target, 8);
        reply.property = property;
      } else if (found >= 0 && offered[found].answer == answerData) {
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
  struct wl_display* display;
  struct zwlr_data_control_device_v1* device;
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
    if (offered[i].answer == answerNever) return;
    if (offered[i].answer == answerRefused) break;
    if (options.answerAfterMs > 0) sleepMs(options.answerAfterMs);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (offered[i].answer == answerEndless) {
      // Parts until the reader closes its end (then the write fails: SIGPIPE is ignored).
      unsigned char part[endlessPart];
      memset(part, 'x', sizeof part);
      while (write(fd, part, sizeof part) > 0) sleepMs(endlessPauseMs);
      break;
    }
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
static void takeSelection(struct WaylandState* state);
static void sourceCancelled(void* data, struct zwlr_data_control_source_v1* source) {
  zwlr_data_control_source_v1_destroy(source);
  say("lost");
  if (options.retakeAfterMs >= 0) {
    sleepMs(options.retakeAfterMs);
    sayRetaken();
    takeSelection(data);
    say("owned");
  }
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

static void takeSelection(struct WaylandState* state) {
  struct zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(state->manager);
  zwlr_data_control_source_v1_add_listener(source, &sourceListener, state);
  for (int i = 0; i < offeredCount; ++i) zwlr_data_control_source_v1_offer(source, offered[i].type);
  zwlr_data_control_device_v1_set_selection(state->device, source);
  wl_display_flush(state->display);
}

static int waylandOffer(void) {
  static struct WaylandState state = {0};
  struct wl_display* display = waylandConnect(&state, &state.device);
  state.display = display;
  takeSelection(&state);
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
    // A reader that gives up closes its end while a part is written.
    signal(SIGPIPE, SIG_IGN);
    parseOffers(argc - 3, argv + 3);
    return x11 ? x11Offer() : waylandOffer();
  }
  if (!x11 && strcmp(argv[2], "read") == 0 && argc == 4) return waylandRead(argv[3]);
  if (!x11 && strcmp(argv[2], "types") == 0) return waylandRead(NULL);
  fail("unknown command");
  return 1;
}
