#include "platform/linux/KWinPasteRoute.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <wayland-client.h>

#include "fake-input-client-protocol.h"
#include "plasma-window-management-client-protocol.h"
#include "platform/X11KeyTable.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace kiv {

namespace {

using Representations = std::vector<std::pair<PasteboardType, PasteboardData>>;

// X11 key codes are evdev codes shifted by 8.
constexpr std::uint32_t evdevOffset = 8;
// A program that owns the clipboard must start handing over each type within this long and go
// on without a longer pause (a browser answers in about 15 ms), and a whole read ends within
// the second bound, so that one type that never answers refuses a paste within half a second
// rather than holding it for seconds.
constexpr auto readPauseBound = std::chrono::milliseconds(500);
constexpr auto readAllBound = std::chrono::milliseconds(2000);
// What a program reading our own contents gets to take one type.
constexpr auto writeOneTypeBound = std::chrono::milliseconds(1000);
// What the main thread waits for the worker, beyond the reads' own bounds.
constexpr auto workerBound = std::chrono::milliseconds(3000);
// More than any text a paste restores; past it the user's contents are not taken in at all.
constexpr std::size_t readByteBound = 64u << 20;
// Counts of the data-control clipboard start far from Qt's, so that the two never look alike
// when the route comes up after a count was taken.
constexpr std::int64_t ownCountBase = std::int64_t{1} << 40;

// Plain text is also offered under the name older programs ask for.
const PasteboardType legacyPlainText = "text/plain";

// Whether the whole of it came, each part within `readPauseBound` and all before `deadline`.
bool readAll(int fd, PasteboardData& out, std::chrono::steady_clock::time_point deadline) {
  char buffer[16384];
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(deadline, now + readPauseBound) - now);
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (out.size() + static_cast<std::size_t>(n) > readByteBound) return false;
    out.insert(out.end(), buffer, buffer + n);
  }
}

void writeAll(int fd, const PasteboardData& data) {
  const auto deadline = std::chrono::steady_clock::now() + writeOneTypeBound;
  std::size_t done = 0;
  while (done < data.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

struct KWinPasteConnection::State {
  // Shared with the main thread.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  std::atomic<bool> probed{false};
  std::atomic<bool> fakeInputGranted{false};
  std::atomic<bool> clipboardAvailable{false};
  std::atomic<bool> windowManagementGranted{false};
  // Under `mutex`.
  std::optional<KWinActiveWindow> active;
  std::atomic<std::int64_t> changeCount{ownCountBase};
  int wake = -1;
  std::thread worker;

  // The worker's own.
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  org_kde_kwin_fake_input* fakeInput = nullptr;
  zwlr_data_control_manager_v1* manager = nullptr;
  org_kde_plasma_window_management* windowManagement = nullptr;
  std::uint32_t windowManagementVersion = 0;
  struct Window {
    KWinActiveWindow identity;
    bool active = false;
  };
  std::map<org_kde_plasma_window*, Window> windows;
  std::uint64_t nextWindow = 1;
  zwlr_data_control_device_v1* device = nullptr;
  std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offerTypes;
  zwlr_data_control_offer_v1* currentOffer = nullptr;
  zwlr_data_control_source_v1* ownSource = nullptr;
  Representations ownData;
  // While our own request is under way, the compositor's answers to it are no one else's change.
  bool settingSelection = false;
  // What was read of another program's contents, for as long as the count stays.
  std::optional<std::pair<std::int64_t, Representations>> readCache;

  void submit(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      tasks.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
  }

  // Runs `task` on the worker and waits for it; `otherwise` when the worker does not answer in time.
  template <class T>
  T call(std::function<T()> task, T otherwise) {
    auto promise = std::make_shared<std::promise<T>>();
    auto answer = promise->get_future();
    submit([promise, task = std::move(task)] { promise->set_value(task()); });
    if (answer.wait_for(workerBound) != std::future_status::ready) return otherwise;
    return answer.get();
  }

  void otherOwner() {
    if (!settingSelection) ++changeCount;
  }

  void run();
  void connect();
  void dropOffer(zwlr_data_control_offer_v1* offer) {
    if (!offer) return;
    offerTypes.erase(offer);
    zwlr_data_control_offer_v1_destroy(offer);
  }
  void dropOwnSource() {
    if (ownSource) zwlr_data_control_source_v1_destroy(ownSource);
    ownSource = nullptr;
    ownData.clear();
  }
  std::optional<Representations> readContents(const PasteboardReadBounds& bounds);
  // Sets the selection only while our own source still is the selection, as far as the
  // compositor has told by a round trip made right before.
  bool replaceOwnSelection(const Representations& representations);
  std::optional<std::vector<PasteboardType>> offeredTypes();
  bool setSelection(const Representations* representations);

  void addWindow(org_kde_plasma_window* window);
  // After any change of a window: the active one, as the main thread reads it.
  void publishActive() {
    std::optional<KWinActiveWindow> now;
    for (const auto& [handle, window] : windows) {
      if (window.active) now = window.identity;
    }
    std::lock_guard lock(mutex);
    active = std::move(now);
  }
};

namespace {

using State = KWinPasteConnection::State;

const zwlr_data_control_offer_v1_listener offerListener = {
    .offer =
        [](void* data, zwlr_data_control_offer_v1* offer, const char* type) {
          static_cast<State*>(data)->offerTypes[offer].push_back(type);
        },
};

const zwlr_data_control_device_v1_listener deviceListener = {
    .data_offer =
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
          auto* state = static_cast<State*>(data);
          state->offerTypes[offer];
          zwlr_data_control_offer_v1_add_listener(offer, &offerListener, state);
        },
    .selection =
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
          auto* state = static_cast<State*>(data);
          if (state->currentOffer != offer) state->dropOffer(state->currentOffer);
          state->currentOffer = offer;
          // The compositor tells every device of our own selection too; while our source is
          // still the selection, this is that echo.
          if (!state->ownSource) state->otherOwner();
        },
    .finished =
        [](void* data, zwlr_data_control_device_v1* device) {
          auto* state = static_cast<State*>(data);
          zwlr_data_control_device_v1_destroy(device);
          state->device = nullptr;
          state->clipboardAvailable = false;
        },
};

const zwlr_data_control_source_v1_listener sourceListener = {
    .send =
        [](void* data, zwlr_data_control_source_v1* source, const char* type, int fd) {
          auto* state = static_cast<State*>(data);
          if (source == state->ownSource) {
            // A type of its own first: the plain text stands in for "text/plain" only where the
            // contents have none (a user's copy put back may have both, with other bytes).
            const auto& data = state->ownData;
            auto found = std::ranges::find_if(data, [&](const auto& r) { return r.first == type; });
            if (found == data.end() && legacyPlainText == type) {
              found = std::ranges::find_if(data, [](const auto& r) { return r.first == PasteboardTypes::plainText; });
            }
            if (found != data.end()) writeAll(fd, found->second);
          }
          ::close(fd);
        },
    .cancelled =
        [](void* data, zwlr_data_control_source_v1* source) {
          auto* state = static_cast<State*>(data);
          if (source != state->ownSource) {
            zwlr_data_control_source_v1_destroy(source);
            return;
          }
          state->dropOwnSource();
          state->otherOwner();
        },
};

State::Window* windowOf(void* data, org_kde_plasma_window* window) {
  auto& windows = static_cast<State*>(data)->windows;
  auto found = windows.find(window);
  return found == windows.end() ? nullptr : &found->second;
}

const org_kde_plasma_window_listener windowListener = {
    .title_changed = [](void*, org_kde_plasma_window*, const char*) {},
    .app_id_changed =
        [](void* data, org_kde_plasma_window* window, const char* applicationId) {
          if (auto* known = windowOf(data, window)) known->identity.applicationId = applicationId ? applicationId : "";
          static_cast<State*>(data)->publishActive();
        },
    .state_changed =
        [](void* data, org_kde_plasma_window* window, std::uint32_t flags) {
          if (auto* known = windowOf(data, window)) {
            known->active = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0;
            // One window is active at a time; the newest word wins while an older one's is late.
            if (known->active) {
              for (auto& [other, entry] : static_cast<State*>(data)->windows) {
                if (other != window) entry.active = false;
              }
            }
          }
          static_cast<State*>(data)->publishActive();
        },
    .virtual_desktop_changed = [](void*, org_kde_plasma_window*, std::int32_t) {},
    .themed_icon_name_changed = [](void*, org_kde_plasma_window*, const char*) {},
    .unmapped =
        [](void* data, org_kde_plasma_window* window) {
          auto* state = static_cast<State*>(data);
          state->windows.erase(window);
          org_kde_plasma_window_destroy(window);
          state->publishActive();
        },
    .initial_state = [](void*, org_kde_plasma_window*) {},
    .parent_window = [](void*, org_kde_plasma_window*, org_kde_plasma_window*) {},
    .geometry = [](void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {},
    .icon_changed = [](void*, org_kde_plasma_window*) {},
    .pid_changed =
        [](void* data, org_kde_plasma_window* window, std::uint32_t pid) {
          if (auto* known = windowOf(data, window)) {
            known->identity.processIdentifier = pid <= 0x7fffffffu ? static_cast<std::int32_t>(pid) : 0;
          }
          static_cast<State*>(data)->publishActive();
        },
    .virtual_desktop_entered = [](void*, org_kde_plasma_window*, const char*) {},
    .virtual_desktop_left = [](void*, org_kde_plasma_window*, const char*) {},
    .application_menu = [](void*, org_kde_plasma_window*, const char*, const char*) {},
    .activity_entered = [](void*, org_kde_plasma_window*, const char*) {},
    .activity_left = [](void*, org_kde_plasma_window*, const char*) {},
    .resource_name_changed =
        [](void* data, org_kde_plasma_window* window, const char* name) {
          if (auto* known = windowOf(data, window)) known->identity.resourceName = name ? name : "";
          static_cast<State*>(data)->publishActive();
        },
};

const org_kde_plasma_window_management_listener windowManagementListener = {
    .show_desktop_changed = [](void*, org_kde_plasma_window_management*, std::uint32_t) {},
    .window =
        [](void* data, org_kde_plasma_window_management* manager, std::uint32_t id) {
          // From version 13 on, the same window comes again with its uuid, which is what to ask by.
          auto* state = static_cast<State*>(data);
          if (state->windowManagementVersion >= ORG_KDE_PLASMA_WINDOW_MANAGEMENT_WINDOW_WITH_UUID_SINCE_VERSION) return;
          state->addWindow(org_kde_plasma_window_management_get_window(manager, id));
        },
    .stacking_order_changed = [](void*, org_kde_plasma_window_management*, wl_array*) {},
    .stacking_order_uuid_changed = [](void*, org_kde_plasma_window_management*, const char*) {},
    .window_with_uuid =
        [](void* data, org_kde_plasma_window_management* manager, std::uint32_t, const char* uuid) {
          static_cast<State*>(data)->addWindow(org_kde_plasma_window_management_get_window_by_uuid(manager, uuid));
        },
};

const wl_registry_listener registryListener = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
          auto* state = static_cast<State*>(data);
          // Keys need version 4 of fake input.
          if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4 && !state->fakeInput) {
            state->fakeInput = static_cast<org_kde_kwin_fake_input*>(
                wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
          } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !state->manager) {
            state->manager = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
          } else if (std::strcmp(interface, org_kde_plasma_window_management_interface.name) == 0 &&
                     !state->windowManagement) {
            // A program KWin does not grant it never sees this global either.
            state->windowManagementVersion = std::min<std::uint32_t>(version, 16);
            state->windowManagement = static_cast<org_kde_plasma_window_management*>(wl_registry_bind(
                registry, name, &org_kde_plasma_window_management_interface, state->windowManagementVersion));
            org_kde_plasma_window_management_add_listener(state->windowManagement, &windowManagementListener, state);
          } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !state->seat) {
            state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
          }
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

}  // namespace

void State::addWindow(org_kde_plasma_window* window) {
  if (!window) return;
  windows[window].identity.window = nextWindow++;
  org_kde_plasma_window_add_listener(window, &windowListener, this);
}

void State::connect() {
  display = wl_display_connect(nullptr);
  if (!display) return;
  registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, this);
  if (wl_display_roundtrip(display) < 0) return;
  // A program KWin does not grant fake input never sees the global at all.
  if (fakeInput) {
    org_kde_kwin_fake_input_authenticate(fakeInput, "KivVoice", "pastes dictated text into the focused field");
    fakeInputGranted = true;
  }
  if (windowManagement) {
    // The windows that exist come at once, each with its state in a second round.
    (void)(wl_display_roundtrip(display) >= 0 && wl_display_roundtrip(display) >= 0);
    windowManagementGranted = true;
  }
  if (manager && seat) {
    device = zwlr_data_control_manager_v1_get_data_device(manager, seat);
    zwlr_data_control_device_v1_add_listener(device, &deviceListener, this);
    // The current selection comes first, and is no change.
    settingSelection = true;
    const bool answered = wl_display_roundtrip(display) >= 0;
    settingSelection = false;
    clipboardAvailable = answered && device;
  }
}

void State::run() {
  connect();
  probed = true;
  changed.notify_all();
  const int displayFd = display ? wl_display_get_fd(display) : -1;
  while (true) {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(mutex);
      if (stopping) break;
      now.swap(tasks);
    }
    for (auto& task : now) task();
    if (display && displayFd >= 0 && wl_display_get_error(display) == 0) {
      while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
      wl_display_flush(display);
      pollfd fds[2] = {{displayFd, POLLIN, 0}, {wake, POLLIN, 0}};
      const int ready = ::poll(fds, 2, -1);
      if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
        wl_display_read_events(display);
      } else {
        wl_display_cancel_read(display);
      }
      wl_display_dispatch_pending(display);
      if (ready > 0 && (fds[1].revents & POLLIN)) {
        std::uint64_t count;
        (void)!::read(wake, &count, sizeof count);
      }
      if (wl_display_get_error(display) != 0) {
        fakeInputGranted = false;
        clipboardAvailable = false;
        windowManagementGranted = false;
        std::lock_guard lock(mutex);
        active.reset();
      }
    } else {
      pollfd fd{wake, POLLIN, 0};
      if (::poll(&fd, 1, -1) > 0) {
        std::uint64_t count;
        (void)!::read(wake, &count, sizeof count);
      }
    }
  }
  if (display) {
    dropOwnSource();
    dropOffer(currentOffer);
    for (const auto& [window, entry] : windows) org_kde_plasma_window_destroy(window);
    windows.clear();
    wl_display_disconnect(display);
  }
}

std::optional<Representations> State::readContents(const PasteboardReadBounds& bounds) {
  if (!device) return std::nullopt;
  if (ownSource) return ownData;
  if (!currentOffer) return Representations{};
  const std::int64_t count = changeCount;
  if (readCache && readCache->first == count) return readCache->second;
  // KWin's bridge from Xwayland names some types twice.
  std::vector<std::string> types;
  std::unordered_set<std::string> known;
  for (const std::string& type : offerTypes[currentOffer]) {
    if (PasteboardTypes::isSelectionRequest(type) || !known.insert(type).second) continue;
    types.push_back(type);
    // More than the caller could save: nothing is read.
    if (static_cast<std::int64_t>(types.size()) > bounds.maximumTypes) return std::nullopt;
  }
  Representations contents;
  std::int64_t bytesRead = 0;
  const auto deadline = std::min(bounds.deadline, std::chrono::steady_clock::now() + readAllBound);
  for (const std::string& type : types) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
    zwlr_data_control_offer_v1_receive(currentOffer, type.c_str(), pipe[1]);
    ::close(pipe[1]);
    wl_display_flush(display);
    PasteboardData bytes;
    const bool read = readAll(pipe[0], bytes, deadline);
    ::close(pipe[0]);
    // Never empty or partial data in place of what could not be read: the paste is refused.
    if (!read) return std::nullopt;
    bytesRead += static_cast<std::int64_t>(bytes.size());
    if (bytesRead > bounds.maximumBytes) return std::nullopt;
    contents.emplace_back(type, std::move(bytes));
  }
  readCache.emplace(count, contents);
  return contents;
}

std::optional<std::vector<PasteboardType>> State::offeredTypes() {
  if (!device) return std::nullopt;
  std::vector<PasteboardType> types;
  if (ownSource) {
    for (const auto& [type, bytes] : ownData) types.push_back(type);
  } else if (currentOffer) {
    for (const std::string& type : offerTypes[currentOffer]) {
      if (!PasteboardTypes::isSelectionRequest(type) && std::ranges::find(types, type) == types.end()) {
        types.push_back(type);
      }
    }
  }
  return types;
}

bool State::setSelection(const Representations* representations) {
  if (!device) return false;
  dropOwnSource();
  zwlr_data_control_source_v1* source = nullptr;
  if (representations) {
    source = zwlr_data_control_manager_v1_create_data_source(manager);
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, this);
    const bool hasLegacyPlainText =
        std::ranges::any_of(*representations, [](const auto& r) { return r.first == legacyPlainText; });
    for (const auto& [type, bytes] : *representations) {
      zwlr_data_control_source_v1_offer(source, type.c_str());
      if (type == PasteboardTypes::plainText && !hasLegacyPlainText) {
        zwlr_data_control_source_v1_offer(source, legacyPlainText.c_str());
      }
    }
    ownSource = source;
    ownData = *representations;
  }
  settingSelection = true;
  zwlr_data_control_device_v1_set_selection(device, source);
  const bool answered = wl_display_roundtrip(display) >= 0;
  settingSelection = false;
  // Someone else took the clipboard within the round trip: then it is theirs.
  return answered && (!representations || (ownSource && ownSource == source));
}

bool State::replaceOwnSelection(const Representations& representations) {
  if (!device) return false;
  // Whatever the compositor sent before this answer (another program's selection cancels our
  // source) is handled by then; only a selection set between its answer and our request wins
  // over the other program's.
  if (wl_display_roundtrip(display) < 0 || !ownSource) return false;
  return setSelection(representations.empty() ? nullptr : &representations);
}

KWinPasteConnection::KWinPasteConnection() : state_(std::make_shared<State>()) {
  state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  state_->worker = std::thread([state = state_.get()] { state->run(); });
}

KWinPasteConnection::~KWinPasteConnection() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  const std::uint64_t one = 1;
  (void)!::write(state_->wake, &one, sizeof one);
  state_->worker.join();
  ::close(state_->wake);
}

bool KWinPasteConnection::fakeInputGranted() const { return state_->fakeInputGranted; }
bool KWinPasteConnection::clipboardAvailable() const { return state_->clipboardAvailable; }

bool KWinPasteConnection::windowManagementGranted() const { return state_->windowManagementGranted; }

std::optional<KWinActiveWindow> KWinPasteConnection::activeWindow() const {
  if (!state_->windowManagementGranted) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  return state_->active;
}

bool KWinPasteConnection::waitUntilProbed(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->probed.load(); });
}

void KWinPasteConnection::postKey(std::uint32_t evdevCode, bool down) {
  state_->submit([state = state_.get(), evdevCode, down] {
    if (!state->fakeInput || !state->display) return;
    org_kde_kwin_fake_input_keyboard_key(state->fakeInput, evdevCode, down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                                           : WL_KEYBOARD_KEY_STATE_RELEASED);
    wl_display_flush(state->display);
  });
}

std::int64_t KWinPasteConnection::changeCount() const { return state_->changeCount; }

std::optional<Representations> KWinPasteConnection::contents() const {
  return contents({std::chrono::steady_clock::now() + readAllBound, std::numeric_limits<std::int64_t>::max(),
                   static_cast<std::int64_t>(readByteBound)});
}

std::optional<Representations> KWinPasteConnection::contents(const PasteboardReadBounds& bounds) const {
  return state_->call<std::optional<Representations>>(
      [state = state_.get(), bounds] { return state->readContents(bounds); }, std::nullopt);
}

bool KWinPasteConnection::replaceOwn(const Representations& representations) {
  return state_->call<bool>(
      [state = state_.get(), representations] { return state->replaceOwnSelection(representations); }, false);
}

std::optional<std::vector<PasteboardType>> KWinPasteConnection::types() const {
  return state_->call<std::optional<std::vector<PasteboardType>>>([state = state_.get()] { return state->offeredTypes(); },
                                                                  std::nullopt);
}

std::int64_t KWinPasteConnection::clear() {
  state_->call<bool>([state = state_.get()] { return state->setSelection(nullptr); }, false);
  return ++state_->changeCount;
}

bool KWinPasteConnection::write(const Representations& representations) {
  return state_->call<bool>([state = state_.get(), representations] { return state->setSelection(&representations); },
                            false);
}

bool KWinFakeInputEventPostingAccess::mapsLibreOfficeQtLook(std::string_view maps) {
  // LibreOffice loads one look ("VCL plug-in") as a library of its own.
  for (std::string_view look : {"/libvclplug_kf5lo.so", "/libvclplug_qt5lo.so"}) {
    if (maps.find(look) != std::string_view::npos) return true;
  }
  return false;
}

bool KWinFakeInputEventPostingAccess::pasteArrivesTwice(std::int32_t processIdentifier) const {
  if (processIdentifier < 1) return false;
  std::ifstream in("/proc/" + std::to_string(processIdentifier) + "/maps");
  std::string line;
  while (std::getline(in, line)) {
    if (mapsLibreOfficeQtLook(line)) return true;
  }
  return false;
}

std::optional<KeyEventPoster::KeyEvent> KWinFakeInputKeyEventPoster::makeKeyEvent(std::uint16_t virtualKeyCode,
                                                                                 bool keyDown, std::uint64_t flags) {
  const auto code = X11KeyTable::x11KeyCode(virtualKeyCode);
  if (!connection_->fakeInputGranted() || !code || *code < evdevOffset) return std::nullopt;
  return KeyEvent{virtualKeyCode, keyDown, flags};
}

void KWinFakeInputKeyEventPoster::post(const KeyEvent& event) {
  const auto code = X11KeyTable::x11KeyCode(event.virtualKeyCode);
  if (!code || *code < evdevOffset) return;
  connection_->postKey(*code - evdevOffset, event.keyDown);
}

namespace {

class ClipboardItem final : public PasteboardItem {
 public:
  explicit ClipboardItem(Representations representations) : representations_(std::move(representations)) {}
  std::vector<PasteboardType> types() const override {
    std::vector<PasteboardType> names;
    for (const auto& [type, bytes] : representations_) names.push_back(type);
    return names;
  }
  std::optional<PasteboardData> data(const PasteboardType& type) const override {
    for (const auto& [name, bytes] : representations_) {
      if (name == type) return bytes;
    }
    return std::nullopt;
  }

 private:
  Representations representations_;
};

}  // namespace

std::int64_t KWinClipboardPasteboard::changeCount() const {
  return own() ? connection_->changeCount() : fallback_->changeCount();
}

std::optional<std::vector<PasteboardType>> KWinClipboardPasteboard::types() const {
  if (!own()) return fallback_->types();
  return connection_->types();
}

namespace {

std::optional<PasteboardItems> itemsOf(std::optional<Representations> contents) {
  if (!contents) return std::nullopt;
  PasteboardItems result;
  if (!contents->empty()) result.push_back(std::make_shared<ClipboardItem>(std::move(*contents)));
  return result;
}

}  // namespace

std::optional<std::vector<std::shared_ptr<const PasteboardItem>>> KWinClipboardPasteboard::items() const {
  if (!own()) return fallback_->items();
  return itemsOf(connection_->contents());
}

PasteboardRead KWinClipboardPasteboard::detachedRead() const {
  if (!own()) return fallback_->detachedRead();
  return [connection = connection_](const PasteboardReadBounds& bounds) { return itemsOf(connection->contents(bounds)); };
}

bool KWinClipboardPasteboard::replaceOwnContents(const std::vector<PasteboardWriteItem>& items) {
  if (!own()) return fallback_->replaceOwnContents(items);
  if (items.size() > 1 || (items.size() == 1 && items.front().representations().empty())) return false;
  return connection_->replaceOwn(items.empty() ? Representations{} : items.front().representations());
}

std::int64_t KWinClipboardPasteboard::prepareForNewContents(bool currentHostOnly) {
  if (!own()) return fallback_->prepareForNewContents(currentHostOnly);
  return connection_->clear();
}

bool KWinClipboardPasteboard::writeObjects(const std::vector<PasteboardWriteItem>& items) {
  if (!own()) return fallback_->writeObjects(items);
  // The clipboard holds one item on this desktop.
  if (items.size() != 1 || items.front().representations().empty()) return false;
  return connection_->write(items.front().representations());
}

}  // namespace kiv
