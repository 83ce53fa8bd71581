#include "platform/linux/WaylandLayerSurface.h"

#include "common/Logger.h"

#include <wayland-client.h>

// The generated header names an argument `namespace`, a C++ keyword.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>

namespace kiv {

namespace {

const Logger& layerLogger() {
  static const Logger logger("Overlay");
  return logger;
}

constexpr std::uint32_t kLayerShellVersion = 1;
constexpr std::uint32_t kSeatVersion = 5;

// One shared-memory picture the compositor may still be reading (`busy`) until it releases it.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  void* data = MAP_FAILED;
  std::size_t size = 0;
  int width = 0;
  int height = 0;
  bool busy = false;
};

}  // namespace

// The thread's side: every Wayland object lives and dies on the surface's thread.
struct WaylandLayerSurface::Connection {
  WaylandLayerSurface* owner = nullptr;
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  wl_pointer* pointer = nullptr;
  zwlr_layer_shell_v1* layerShell = nullptr;
  wl_callback* globalsDone = nullptr;
  bool globalsKnown = false;

  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  bool configured = false;
  bool pointerInside = false;
  wl_fixed_t pointerX = 0, pointerY = 0;
  std::list<ShmBuffer> buffers;
  // What the compositor shows now (or will once configured).
  std::shared_ptr<const Frame> shown;
  std::shared_ptr<const Frame> pending;
  bool wantVisible = false;
  // The size and place the layer surface was last given.
  int width = 0, height = 0, left = -1, top = -1;
  int takesPointer = -1;

  ~Connection() {
    destroySurface();
    for (auto& b : buffers) releaseBuffer(b);
    if (pointer) wl_pointer_destroy(pointer);
    if (seat) wl_seat_destroy(seat);
    if (globalsDone) wl_callback_destroy(globalsDone);
    if (layerShell) zwlr_layer_shell_v1_destroy(layerShell);
    if (shm) wl_shm_destroy(shm);
    if (compositor) wl_compositor_destroy(compositor);
    if (registry) wl_registry_destroy(registry);
    if (display) wl_display_disconnect(display);
  }

  static void releaseBuffer(ShmBuffer& b) {
    if (b.buffer) wl_buffer_destroy(b.buffer);
    if (b.data != MAP_FAILED) ::munmap(b.data, b.size);
    b.buffer = nullptr;
    b.data = MAP_FAILED;
  }

  void destroySurface() {
    if (layer) zwlr_layer_surface_v1_destroy(layer);
    if (surface) wl_surface_destroy(surface);
    layer = nullptr;
    surface = nullptr;
    configured = false;
    pointerInside = false;
    shown.reset();
    width = height = 0;
    left = top = takesPointer = -1;
  }

  // --- registry ---------------------------------------------------------------------------
  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    auto* self = static_cast<Connection*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !self->compositor) {
      self->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !self->shm) {
      self->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && !self->layerShell) {
      self->layerShell = static_cast<zwlr_layer_shell_v1*>(
          wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min(version, kLayerShellVersion)));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat) {
      self->seat = static_cast<wl_seat*>(
          wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, kSeatVersion)));
      wl_seat_add_listener(self->seat, &seatListener, self);
    }
  }
  static void globalRemove(void*, wl_registry*, std::uint32_t) {}
  static constexpr wl_registry_listener registryListener{&global, &globalRemove};

  static void done(void* data, wl_callback* callback, std::uint32_t) {
    auto* self = static_cast<Connection*>(data);
    wl_callback_destroy(callback);
    self->globalsDone = nullptr;
    self->globalsKnown = true;
  }
  static constexpr wl_callback_listener doneListener{&done};

  // --- seat and pointer -------------------------------------------------------------------
  static void capabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    auto* self = static_cast<Connection*>(data);
    const bool hasPointer = caps & WL_SEAT_CAPABILITY_POINTER;
    if (hasPointer && !self->pointer) {
      self->pointer = wl_seat_get_pointer(seat);
      wl_pointer_add_listener(self->pointer, &pointerListener, self);
    } else if (!hasPointer && self->pointer) {
      wl_pointer_destroy(self->pointer);
      self->pointer = nullptr;
    }
  }
  static void seatName(void*, wl_seat*, const char*) {}
  static constexpr wl_seat_listener seatListener{&capabilities, &seatName};

  void pointerEvent(PointerEvent::Kind kind, wl_fixed_t x, wl_fixed_t y) {
    pointerX = x;
    pointerY = y;
    if (owner->onPointer_) owner->onPointer_({kind, wl_fixed_to_double(x), wl_fixed_to_double(y)});
  }
  static void enter(void* data, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    auto* self = static_cast<Connection*>(data);
    if (!surface || surface != self->surface) return;
    self->pointerInside = true;
    self->pointerEvent(PointerEvent::Kind::enter, x, y);
  }
  static void leave(void* data, wl_pointer*, std::uint32_t, wl_surface* surface) {
    auto* self = static_cast<Connection*>(data);
    if (!self->pointerInside || (surface && surface != self->surface)) return;
    self->pointerInside = false;
    self->pointerEvent(PointerEvent::Kind::leave, self->pointerX, self->pointerY);
  }
  static void motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto* self = static_cast<Connection*>(data);
    if (self->pointerInside) self->pointerEvent(PointerEvent::Kind::motion, x, y);
  }
  static void button(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                     std::uint32_t state) {
    auto* self = static_cast<Connection*>(data);
    // BTN_LEFT: the panel's one action is on the primary button.
    if (!self->pointerInside || button != 0x110) return;
    self->pointerEvent(state == WL_POINTER_BUTTON_STATE_PRESSED ? PointerEvent::Kind::press : PointerEvent::Kind::release,
                       self->pointerX, self->pointerY);
  }
  static void axis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
  static void frame(void*, wl_pointer*) {}
  static void axisSource(void*, wl_pointer*, std::uint32_t) {}
  static void axisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
  static void axisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
  static constexpr wl_pointer_listener pointerListener{&enter,      &leave,    &motion,       &button,      &axis,
                                                       &frame,      &axisSource, &axisStop, &axisDiscrete, &axisDiscrete};

  // --- layer surface ----------------------------------------------------------------------
  static void configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t,
                        std::uint32_t) {
    auto* self = static_cast<Connection*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    const bool first = !self->configured;
    self->configured = true;
    if (first) self->present();
  }
  static void closed(void* data, zwlr_layer_surface_v1*) {
    // The output went away: a new surface is made for the next picture.
    auto* self = static_cast<Connection*>(data);
    self->destroySurface();
    layerLogger().info("event=overlay_layer_closed");
  }
  static constexpr zwlr_layer_surface_v1_listener layerListener{&configure, &closed};

  static void bufferRelease(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; }
  static constexpr wl_buffer_listener bufferListener{&bufferRelease};

  // A compositor that reads nothing (stopped, or slow) never gets more than this many pictures
  // at once: the newest waits until it hands one back.
  static constexpr std::size_t kMaxBuffers = 3;

  // A free buffer of the frame's size, made when there is none; buffers of another size that
  // the compositor has released are dropped.
  ShmBuffer* bufferFor(int w, int h) {
    for (auto it = buffers.begin(); it != buffers.end();) {
      if (!it->busy && (it->width != w || it->height != h)) {
        releaseBuffer(*it);
        it = buffers.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& b : buffers)
      if (!b.busy) return &b;
    if (buffers.size() >= kMaxBuffers) return nullptr;
    const std::size_t stride = std::size_t(w) * 4;
    const std::size_t size = stride * std::size_t(h);
    const int fd = ::memfd_create("kivvoice-overlay", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    ShmBuffer b;
    if (::ftruncate(fd, off_t(size)) != 0 ||
        (b.data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED) {
      ::close(fd);
      return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, std::int32_t(size));
    b.buffer = wl_shm_pool_create_buffer(pool, 0, w, h, std::int32_t(stride), WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    ::close(fd);
    b.size = size;
    b.width = w;
    b.height = h;
    buffers.push_back(b);
    wl_buffer_add_listener(buffers.back().buffer, &bufferListener, &buffers.back());
    return &buffers.back();
  }

  void createSurface() {
    surface = wl_compositor_create_surface(compositor);
    layer = zwlr_layer_shell_v1_get_layer_surface(layerShell, surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                  "kivvoice-overlay");
    zwlr_layer_surface_v1_add_listener(layer, &layerListener, this);
    // Placed from the top left corner of the output's area that the desktop's panels leave
    // free, as the indicator is on X11 (Qt does not know that area on Wayland; the compositor
    // does, for a surface with an exclusive zone of 0).
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer, 0);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    applyGeometry(*pending);
    // The first commit carries no picture: the compositor answers with a configure.
    wl_surface_commit(surface);
  }

  void applyGeometry(const Frame& f) {
    if (f.width != width || f.height != height) {
      zwlr_layer_surface_v1_set_size(layer, std::uint32_t(f.width), std::uint32_t(f.height));
      width = f.width;
      height = f.height;
    }
    if (f.left != left || f.top != top) {
      zwlr_layer_surface_v1_set_margin(layer, f.top, 0, 0, f.left);
      left = f.left;
      top = f.top;
    }
    if (int(f.takesPointer) != takesPointer) {
      // An empty input region lets clicks and hovering through to the window below.
      if (f.takesPointer) {
        wl_surface_set_input_region(surface, nullptr);
      } else {
        wl_region* none = wl_compositor_create_region(compositor);
        wl_surface_set_input_region(surface, none);
        wl_region_destroy(none);
      }
      takesPointer = int(f.takesPointer);
    }
  }

  // Brings the compositor up to what the owner wants.
  void present() {
    if (!wantVisible || !pending) {
      if (surface) destroySurface();
      return;
    }
    if (!surface) {
      createSurface();
      return;
    }
    if (!configured || (shown && *shown == *pending)) return;
    const Frame& f = *pending;
    if (f.width <= 0 || f.height <= 0 || f.pixels.size() != std::size_t(f.width) * std::size_t(f.height)) return;
    ShmBuffer* b = bufferFor(f.width, f.height);
    if (!b) {
      // Drawn once the compositor hands a buffer back (see run()).
      if (buffers.size() < kMaxBuffers) layerLogger().error("event=overlay_layer_buffer_failed errno=%d", errno);
      return;
    }
    std::memcpy(b->data, f.pixels.data(), b->size);
    b->busy = true;
    applyGeometry(f);
    wl_surface_attach(surface, b->buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, f.width, f.height);
    wl_surface_commit(surface);
    shown = pending;
    std::lock_guard lock(owner->mutex_);
    ++owner->committed_;
  }
};

WaylandLayerSurface::WaylandLayerSurface(std::function<void(Availability)> onAvailability,
                                         std::function<void(const PointerEvent&)> onPointer)
    : onAvailability_(std::move(onAvailability)), onPointer_(std::move(onPointer)) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

WaylandLayerSurface::~WaylandLayerSurface() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  // Nothing on the thread waits for the compositor: it only polls, so it ends at once.
  if (thread_.joinable()) thread_.join();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

WaylandLayerSurface::Availability WaylandLayerSurface::availability() const {
  std::lock_guard lock(mutex_);
  return availability_;
}

std::uint64_t WaylandLayerSurface::committedFrames() const {
  std::lock_guard lock(mutex_);
  return committed_;
}

void WaylandLayerSurface::show(Frame frame) {
  {
    std::lock_guard lock(mutex_);
    wantVisible_ = true;
    wanted_ = std::make_shared<const Frame>(std::move(frame));
    ++wantedGeneration_;
  }
  wake();
}

void WaylandLayerSurface::hide() {
  {
    std::lock_guard lock(mutex_);
    if (!wantVisible_) return;
    wantVisible_ = false;
    ++wantedGeneration_;
  }
  wake();
}

void WaylandLayerSurface::wake() {
  const std::uint64_t one = 1;
  if (wakeFd_ >= 0) [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
}

void WaylandLayerSurface::run() {
  Connection c;
  c.owner = this;
  auto settle = [&](Availability availability, const char* reason) {
    {
      std::lock_guard lock(mutex_);
      availability_ = availability;
    }
    if (availability == Availability::available) {
      layerLogger().info("event=overlay_layer_shell available=true");
    } else {
      layerLogger().notice("event=overlay_layer_shell available=false reason=%s", reason);
    }
    if (onAvailability_) onAvailability_(availability);
  };
  c.display = wl_display_connect(nullptr);
  if (!c.display) return settle(Availability::unavailable, "no_connection");
  c.registry = wl_display_get_registry(c.display);
  wl_registry_add_listener(c.registry, &Connection::registryListener, &c);
  c.globalsDone = wl_display_sync(c.display);
  wl_callback_add_listener(c.globalsDone, &Connection::doneListener, &c);

  const int fd = wl_display_get_fd(c.display);
  bool reported = false;
  std::uint64_t seenGeneration = 0;
  for (;;) {
    while (wl_display_prepare_read(c.display) != 0) wl_display_dispatch_pending(c.display);
    // A full socket is flushed once the compositor reads again; nothing here waits for it.
    wl_display_flush(c.display);
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
      wl_display_cancel_read(c.display);
      break;
    }
    if (fds[0].revents & POLLIN) {
      wl_display_read_events(c.display);
    } else {
      wl_display_cancel_read(c.display);
    }
    wl_display_dispatch_pending(c.display);
    if (const int error = wl_display_get_error(c.display); error != 0 || (fds[0].revents & (POLLERR | POLLHUP))) {
      // Nothing shows from here on: the owner falls back to what it has without a layer shell.
      layerLogger().error("event=overlay_layer_connection_lost error=%d", error);
      settle(Availability::unavailable, "connection_lost");
      break;
    }
    bool changed = false;
    if (c.globalsKnown && !reported) {
      reported = true;
      changed = true;
      const bool usable = c.compositor && c.shm && c.layerShell;
      settle(usable ? Availability::available : Availability::unavailable, usable ? "none" : "no_layer_shell");
      if (!usable) break;
    }
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] auto read = ::read(wakeFd_, &count, sizeof count);
    }
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      if (wantedGeneration_ != seenGeneration) {
        seenGeneration = wantedGeneration_;
        c.wantVisible = wantVisible_;
        if (wanted_) c.pending = wanted_;
        changed = true;
      }
    }
    // A picture held back for want of a buffer goes as soon as one came back.
    const bool waiting = c.configured && c.pending && c.wantVisible && c.shown != c.pending;
    if (reported && (changed || waiting)) c.present();
  }
  c.destroySurface();
  wl_display_flush(c.display);
}

}  // namespace kiv
