#include "testsupport/VirtualPointer.h"

#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace kiv::testing {

struct VirtualPointer::Client {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  zwlr_virtual_pointer_manager_v1* manager = nullptr;
  zwlr_virtual_pointer_v1* pointer = nullptr;

  ~Client() {
    if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
    if (manager) zwlr_virtual_pointer_manager_v1_destroy(manager);
    if (seat) wl_seat_destroy(seat);
    if (registry) wl_registry_destroy(registry);
    if (display) {
      wl_display_roundtrip(display);
      wl_display_disconnect(display);
    }
  }

  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* self = static_cast<Client*>(data);
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
      self->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
          wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat) {
      self->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
  }
  static void globalRemove(void*, wl_registry*, std::uint32_t) {}
  static constexpr wl_registry_listener listener{&global, &globalRemove};

  static std::uint32_t now() {
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
  }
  // Every request reached the compositor, and it has handled them.
  void settle() { wl_display_roundtrip(display); }
};

VirtualPointer::VirtualPointer(int width, int height)
    : client_(std::make_unique<Client>()), width_(width), height_(height) {
  client_->display = wl_display_connect(nullptr);
  if (!client_->display) throw std::runtime_error("no Wayland compositor to connect to");
  client_->registry = wl_display_get_registry(client_->display);
  wl_registry_add_listener(client_->registry, &Client::listener, client_.get());
  client_->settle();
  if (!client_->manager) throw std::runtime_error("the compositor has no virtual pointer");
  client_->pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(client_->manager, client_->seat);
  client_->settle();
}

VirtualPointer::~VirtualPointer() = default;

void VirtualPointer::moveTo(int x, int y) {
  zwlr_virtual_pointer_v1_motion_absolute(client_->pointer, Client::now(), std::uint32_t(x), std::uint32_t(y),
                                          std::uint32_t(width_), std::uint32_t(height_));
  zwlr_virtual_pointer_v1_frame(client_->pointer);
  client_->settle();
}

void VirtualPointer::click() {
  for (auto state : {WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED}) {
    zwlr_virtual_pointer_v1_button(client_->pointer, Client::now(), BTN_LEFT, state);
    zwlr_virtual_pointer_v1_frame(client_->pointer);
    client_->settle();
  }
}

}  // namespace kiv::testing
