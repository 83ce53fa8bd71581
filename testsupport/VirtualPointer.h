#pragma once
// A pointer for a wlroots compositor that has no pointer device (headless sway): a client of the
// virtual-pointer protocol on the compositor named by WAYLAND_DISPLAY. While it lives the seat
// has a pointer, so programs get wl_pointer events. Moves are absolute, in output pixels of an
// output of `width` × `height` (the only one).
#include <memory>

namespace kiv::testing {

class VirtualPointer {
 public:
  // Throws std::runtime_error when the compositor cannot be reached or has no virtual pointer.
  VirtualPointer(int width, int height);
  ~VirtualPointer();
  VirtualPointer(const VirtualPointer&) = delete;
  VirtualPointer& operator=(const VirtualPointer&) = delete;

  void moveTo(int x, int y);
  // A press and release of the primary button where the pointer is.
  void click();

 private:
  struct Client;
  std::unique_ptr<Client> client_;
  int width_;
  int height_;
};

}  // namespace kiv::testing
