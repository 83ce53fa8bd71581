// Types keys on KWin through its fake-input protocol, as a test's keyboard: KWin offers neither
// the virtual-keyboard protocol nor XTest to Wayland windows. KWin grants the protocol only to a
// program that a desktop file names with X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input.
//
//   kiv_fake_input_keys +29 +47 -47 -29 s300 +125 ...
// +CODE presses and -CODE releases the evdev key CODE; sMS waits MS milliseconds. Exit status
// 2 when the compositor does not offer the protocol (or too old a version of it), 1 on other
// failures.
#include "fake-input-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

static struct org_kde_kwin_fake_input* fakeInput;

static void announced(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                      uint32_t version) {
  (void)data;
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fakeInput = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void removed(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registryListener = {announced, removed};

int main(int argc, char** argv) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "kiv_fake_input_keys: no Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, NULL);
  wl_display_roundtrip(display);
  if (!fakeInput) {
    fprintf(stderr, "kiv_fake_input_keys: the compositor offers no fake input to this program\n");
    return 2;
  }
  org_kde_kwin_fake_input_authenticate(fakeInput, "KivVoice tests", "types the test's keys");
  for (int i = 1; i < argc; ++i) {
    const char* step = argv[i];
    char* end = NULL;
    const long value = strtol(step + 1, &end, 10);
    if (!*step || !end || *end || value < 0) {
      fprintf(stderr, "kiv_fake_input_keys: not a step: %s\n", step);
      return 1;
    }
    if (step[0] == 's') {
      wl_display_flush(display);
      struct timespec pause = {value / 1000, (value % 1000) * 1000000L};
      nanosleep(&pause, NULL);
    } else if (step[0] == '+' || step[0] == '-') {
      org_kde_kwin_fake_input_keyboard_key(fakeInput, (uint32_t)value, step[0] == '+' ? 1 : 0);
    } else {
      fprintf(stderr, "kiv_fake_input_keys: not a step: %s\n", step);
      return 1;
    }
  }
  const int failed = wl_display_roundtrip(display) < 0;
  wl_display_disconnect(display);
  return failed ? 1 : 0;
}
