#pragma once
// One surface above every window on a Wayland compositor that has the layer shell (wlroots
// compositors such as sway, and KWin): it shows whatever picture it is given, at a place on the
// output, never takes the keyboard, and lets the pointer through unless asked to take it. Its
// own connection to the compositor runs on a thread of its own, so a compositor that is slow or
// stopped never holds the caller. Where the compositor has no layer shell (GNOME), it says so
// once and shows nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kiv {

class WaylandLayerSurface {
 public:
  enum class Availability { unknown, available, unavailable };

  // A picture in premultiplied ARGB, native-endian 32-bit pixels, rows without padding; its top
  // left corner goes `left` and `top` pixels from the top left corner of the output's area that
  // the desktop's panels leave free.
  struct Frame {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    bool takesPointer = false;
    std::vector<std::uint32_t> pixels;
    friend bool operator==(const Frame&, const Frame&) = default;
  };

  // What the pointer did over the surface, in surface coordinates.
  struct PointerEvent {
    enum class Kind { enter, motion, leave, press, release } kind = Kind::motion;
    double x = 0;
    double y = 0;
  };

  // Both are called on the surface's own thread: `onAvailability` when the compositor's globals
  // are known (or the connection failed), and once more with `unavailable` if the connection is
  // lost later; `onPointer` for each pointer event.
  WaylandLayerSurface(std::function<void(Availability)> onAvailability,
                      std::function<void(const PointerEvent&)> onPointer);
  ~WaylandLayerSurface();
  WaylandLayerSurface(const WaylandLayerSurface&) = delete;
  WaylandLayerSurface& operator=(const WaylandLayerSurface&) = delete;

  Availability availability() const;
  // Shows `frame` (replacing the one shown); only the newest of several quick calls is drawn.
  void show(Frame frame);
  void hide();
  // How many pictures the compositor has been handed so far.
  std::uint64_t committedFrames() const;

  struct Connection;

 private:
  void wake();
  void run();

  std::function<void(Availability)> onAvailability_;
  std::function<void(const PointerEvent&)> onPointer_;
  int wakeFd_ = -1;
  mutable std::mutex mutex_;
  // What the caller wants; the thread takes it when woken.
  bool wantVisible_ = false;
  std::shared_ptr<const Frame> wanted_;
  std::uint64_t wantedGeneration_ = 0;
  bool stopping_ = false;
  Availability availability_ = Availability::unknown;
  std::uint64_t committed_ = 0;
  std::thread thread_;
};

}  // namespace kiv
