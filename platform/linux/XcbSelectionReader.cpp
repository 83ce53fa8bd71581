#include "platform/linux/XcbSelectionReader.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <functional>
#include <unordered_set>


namespace kiv {

namespace {

using Clock = std::chrono::steady_clock;
using Representations = std::vector<std::pair<PasteboardType, PasteboardData>>;

// The owner must begin each answer (and each part of a large one) within this long: a browser
// hands over a type in about 15 ms.
constexpr auto pauseBound = std::chrono::milliseconds(500);
// More than any one type a paste saves; past it a read fails.
constexpr std::uint32_t readByteBound = 64u << 20;
const std::string plainText = "text/plain";

template <class T>
struct Freed {
  T* reply;
  ~Freed() { std::free(reply); }
  T* operator->() const { return reply; }
  explicit operator bool() const { return reply != nullptr; }
};

}  // namespace

struct XcbSelectionReader::Connection {
  xcb_connection_t* connection = nullptr;
  xcb_window_t window = 0;
  xcb_atom_t property = 0;
  xcb_atom_t targets = 0;
  xcb_atom_t incr = 0;
  xcb_atom_t utf8String = 0;
  xcb_atom_t text = 0;
  // The selection conventions' requests an owner lists beside its data.
  std::unordered_set<xcb_atom_t> requests;

  enum class Failure { refused, failed };

  ~Connection() {
    if (connection) xcb_disconnect(connection);
  }

  // Waits for an event that `wanted` accepts, until `deadline`; others are dropped (nothing
  // else is asked over this connection).
  bool waitFor(const std::function<bool(const xcb_generic_event_t&)>& wanted, Clock::time_point deadline) {
    while (true) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        const bool found = wanted(*event);
        std::free(event);
        if (found) return true;
      }
      if (xcb_connection_has_error(connection)) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{xcb_get_file_descriptor(connection), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    }
  }

  // The property's whole value, deleted as it is read; its type in `type`.
  bool takeProperty(PasteboardData& out, xcb_atom_t& type) {
    Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        connection, xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, readByteBound / 4),
        nullptr)};
    // No property at all is no answer (a late notice of an earlier request), never empty data.
    if (!reply || reply->bytes_after != 0 || reply->type == XCB_NONE) return false;
    type = reply->type;
    const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.reply));
    out.insert(out.end(), value, value + xcb_get_property_value_length(reply.reply));
    return true;
  }

  // One target's data, each part within `pauseBound` and all of it before `deadline`; `refused`
  // when the owner answered without a property.
  std::expected<PasteboardData, Failure> convert(xcb_atom_t selection, xcb_atom_t target, Clock::time_point deadline,
                                                 std::uint64_t byteBound) {
    const auto failed = std::unexpected(Failure::failed);
    // What came late for an earlier request is dropped first.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
    xcb_delete_property(connection, window, property);
    xcb_convert_selection(connection, window, selection, target, property, XCB_CURRENT_TIME);
    xcb_flush(connection);
    const auto partDeadline = [&] { return std::min(deadline, Clock::now() + pauseBound); };
    bool refused = false;
    const bool answered = waitFor(
        [&](const xcb_generic_event_t& event) {
          if ((event.response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
          const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
          // A late answer to an earlier request that ran out of time is not this one's.
          if (notify.requestor != window || notify.selection != selection || notify.target != target) return false;
          refused = notify.property == XCB_NONE;
          return true;
        },
        partDeadline());
    if (!answered) return failed;
    if (refused) return std::unexpected(Failure::refused);
    PasteboardData data;
    xcb_atom_t type = XCB_NONE;
    if (!takeProperty(data, type) || data.size() > byteBound) return failed;
    if (type != incr) return data;
    // In parts: taking the INCR notice asked for the first; each new value of the property is
    // the next part, an empty one the end.
    data.clear();
    xcb_flush(connection);
    while (true) {
      const bool next = waitFor(
          [&](const xcb_generic_event_t& event) {
            if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
            const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            return notify.window == window && notify.atom == property && notify.state == XCB_PROPERTY_NEW_VALUE;
          },
          partDeadline());
      if (!next) return failed;
      PasteboardData part;
      if (!takeProperty(part, type)) return failed;
      xcb_flush(connection);
      if (part.empty()) return data;
      if (data.size() + part.size() > byteBound) return failed;
      data.insert(data.end(), part.begin(), part.end());
    }
  }
};

XcbSelectionReader::XcbSelectionReader() = default;
XcbSelectionReader::~XcbSelectionReader() = default;

std::uint32_t XcbSelectionReader::atom(const char* name) {
  xcb_connection_t* c = connection_->connection;
  Freed<xcb_intern_atom_reply_t> reply{
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr)};
  return reply ? reply->atom : XCB_NONE;
}

bool XcbSelectionReader::connect() {
  if (connection_) return !xcb_connection_has_error(connection_->connection);
  connection_ = std::make_unique<Connection>();
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  connection_->connection = c;
  if (xcb_connection_has_error(c)) return false;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return false;
  connection_->window = xcb_generate_id(c);
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, connection_->window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
  connection_->property = atom("_KIV_SELECTION");
  connection_->targets = atom("TARGETS");
  connection_->incr = atom("INCR");
  connection_->utf8String = atom("UTF8_STRING");
  connection_->text = atom("TEXT");
  for (const char* request : {"TARGETS", "MULTIPLE", "TIMESTAMP", "DELETE", "SAVE_TARGETS"}) {
    connection_->requests.insert(atom(request));
  }
  return true;
}

std::optional<std::vector<std::pair<PasteboardType, std::uint32_t>>> XcbSelectionReader::offered(
    std::uint32_t selection, const PasteboardReadBounds& bounds) {
  Connection& c = *connection_;
  const auto listed = c.convert(selection, c.targets, bounds.deadline, readByteBound);
  if (!listed || listed->size() % 4 != 0) return std::nullopt;
  // Each atom once, in the owner's order (some owners name one many times over).
  std::vector<xcb_atom_t> atoms;
  std::unordered_set<xcb_atom_t> seen;
  bool hasText = false;
  std::int64_t counted = 0;
  for (std::size_t i = 0; i < listed->size(); i += 4) {
    xcb_atom_t atom = XCB_NONE;
    std::copy_n(listed->data() + i, 4, reinterpret_cast<std::uint8_t*>(&atom));
    if (atom == XCB_NONE || c.requests.contains(atom) || !seen.insert(atom).second) continue;
    atoms.push_back(atom);
    const bool isText = atom == c.utf8String || atom == XCB_ATOM_STRING || atom == c.text;
    if (!isText || !hasText) ++counted;
    hasText = hasText || isText;
    // More than the caller could save: nothing more is asked.
    if (counted > bounds.maximumTypes) return std::nullopt;
  }
  // All names asked at once, and collected within the same deadline.
  std::vector<xcb_get_atom_name_cookie_t> cookies;
  cookies.reserve(atoms.size());
  for (const xcb_atom_t atom : atoms) cookies.push_back(xcb_get_atom_name(c.connection, atom));
  xcb_flush(c.connection);
  std::vector<std::string> names;
  names.reserve(atoms.size());
  const auto discardFrom = [&](std::size_t first) {
    for (std::size_t i = first; i < cookies.size(); ++i) xcb_discard_reply(c.connection, cookies[i].sequence);
  };
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    void* answer = nullptr;
    xcb_generic_error_t* error = nullptr;
    while (xcb_poll_for_reply(c.connection, cookies[i].sequence, &answer, &error) == 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(bounds.deadline - Clock::now()).count();
      if (xcb_connection_has_error(c.connection) || left <= 0) {
        discardFrom(i);
        return std::nullopt;
      }
      pollfd p{xcb_get_file_descriptor(c.connection), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
        discardFrom(i);
        return std::nullopt;
      }
    }
    std::free(error);
    Freed<xcb_get_atom_name_reply_t> reply{static_cast<xcb_get_atom_name_reply_t*>(answer)};
    // An atom that does not exist is an error reply: the list cannot be read.
    if (!reply) {
      discardFrom(i + 1);
      return std::nullopt;
    }
    names.emplace_back(xcb_get_atom_name_name(reply.reply), xcb_get_atom_name_name_length(reply.reply));
  }
  // Qt's names: the text targets are one type, text/plain, read from the best of them.
  const auto has = [&](xcb_atom_t atom) { return seen.contains(atom); };
  const xcb_atom_t string = XCB_ATOM_STRING;
  const xcb_atom_t plainTextTarget = has(c.utf8String) ? c.utf8String
                                     : has(string)     ? string
                                     : has(c.text)     ? c.text
                                                       : xcb_atom_t{XCB_NONE};
  std::vector<std::pair<PasteboardType, std::uint32_t>> types;
  std::unordered_set<std::string> named;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    std::string name = std::move(names[i]);
    xcb_atom_t target = atoms[i];
    const bool isText = target == c.utf8String || target == XCB_ATOM_STRING || target == c.text;
    if (isText || (name == plainText && plainTextTarget != XCB_NONE)) {
      name = plainText;
      target = plainTextTarget;
    }
    if (PasteboardTypes::isSelectionRequest(name) || !named.insert(name).second) continue;
    types.emplace_back(std::move(name), target);
  }
  return types;
}

std::optional<std::uint32_t> XcbSelectionReader::ownedSelection(const std::string& selectionName, bool& owned) {
  if (!connect()) return std::nullopt;
  const xcb_atom_t selection = atom(selectionName.c_str());
  xcb_connection_t* c = connection_->connection;
  Freed<xcb_get_selection_owner_reply_t> owner{
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr)};
  if (!owner) return std::nullopt;
  owned = owner->owner != XCB_NONE;
  return selection;
}

std::optional<std::vector<PasteboardType>> XcbSelectionReader::types(const std::string& selectionName,
                                                                     const PasteboardReadBounds& bounds) {
  std::lock_guard lock(mutex_);
  bool owned = false;
  const auto selection = ownedSelection(selectionName, owned);
  if (!selection) return std::nullopt;
  if (!owned) return std::vector<PasteboardType>{};
  auto listed = offered(*selection, bounds);
  if (!listed) return std::nullopt;
  std::vector<PasteboardType> names;
  for (auto& [name, target] : *listed) names.push_back(std::move(name));
  return names;
}

std::optional<Representations> XcbSelectionReader::read(const std::string& selectionName,
                                                        const PasteboardReadBounds& bounds) {
  std::lock_guard lock(mutex_);
  bool owned = false;
  const auto selection = ownedSelection(selectionName, owned);
  if (!selection) return std::nullopt;
  if (!owned) return Representations{};
  Connection& c = *connection_;
  const auto listed = offered(*selection, bounds);
  if (!listed) return std::nullopt;
  Representations contents;
  std::uint64_t bytes = 0;
  const auto byteBound = static_cast<std::uint64_t>(std::max<std::int64_t>(bounds.maximumBytes, 0));
  for (const auto& [name, target] : *listed) {
    auto data = c.convert(*selection, target, bounds.deadline, std::min<std::uint64_t>(readByteBound, byteBound - bytes));
    if (!data && data.error() == Connection::Failure::refused) continue;
    if (!data) return std::nullopt;
    bytes += data->size();
    const bool textTarget = target == c.utf8String || target == XCB_ATOM_STRING || target == c.text;
    // Qt drops the terminating NUL some owners send with text.
    if (textTarget && !data->empty() && data->back() == 0) data->pop_back();
    if (target == XCB_ATOM_STRING || target == c.text) {
      // Latin-1, as Qt reads it, in UTF-8.
      PasteboardData utf8;
      for (const std::uint8_t byte : *data) {
        if (byte < 0x80) {
          utf8.push_back(byte);
        } else {
          utf8.push_back(static_cast<std::uint8_t>(0xc0 | (byte >> 6)));
          utf8.push_back(static_cast<std::uint8_t>(0x80 | (byte & 0x3f)));
        }
      }
      data = std::move(utf8);
    }
    contents.emplace_back(name, std::move(*data));
  }
  return contents;
}

struct XcbSelectionStamp::Connection {
  xcb_connection_t* connection = nullptr;
  xcb_window_t window = 0;

  ~Connection() {
    if (connection) xcb_disconnect(connection);
  }

  xcb_atom_t atom(const std::string& name) {
    Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr)};
    return reply ? reply->atom : XCB_NONE;
  }

  xcb_window_t owner(xcb_atom_t selection) {
    Freed<xcb_get_selection_owner_reply_t> reply{
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr)};
    return reply ? reply->owner : XCB_NONE;
  }

  // The server's time now: that of a change to a property of our own window.
  std::optional<xcb_timestamp_t> serverTime() {
    const xcb_atom_t stamp = atom("_KIV_STAMP");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
    // The server answers this itself, at once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(500);
    while (true) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        std::optional<xcb_timestamp_t> time;
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
          const auto& notify = *reinterpret_cast<const xcb_property_notify_event_t*>(event);
          if (notify.window == window && notify.atom == stamp) time = notify.time;
        }
        std::free(event);
        if (time) return time;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (xcb_connection_has_error(connection) || left <= 0) return std::nullopt;
      pollfd p{xcb_get_file_descriptor(connection), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return std::nullopt;
    }
  }
};

XcbSelectionStamp::XcbSelectionStamp(void* ownerConnection) : ownerConnection_(ownerConnection) {}
XcbSelectionStamp::~XcbSelectionStamp() = default;

std::optional<XcbSelectionStamp::Stamp> XcbSelectionStamp::stamp(const std::string& selectionName) {
  if (!connection_) {
    connection_ = std::make_unique<Connection>();
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    connection_->connection = c;
    if (xcb_connection_has_error(c)) return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return std::nullopt;
    connection_->window = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, connection_->window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
  }
  Connection& c = *connection_;
  auto* owning = static_cast<xcb_connection_t*>(ownerConnection_);
  if (xcb_connection_has_error(c.connection) || !owning) return std::nullopt;
  const xcb_atom_t selection = c.atom(selectionName);
  // Asked over the owning connection, so that its own requests were handled before.
  Freed<xcb_get_selection_owner_reply_t> before{
      xcb_get_selection_owner_reply(owning, xcb_get_selection_owner(owning, selection), nullptr)};
  if (!before || before->owner == XCB_NONE) return std::nullopt;
  const xcb_window_t owner = before->owner;
  const auto time = c.serverTime();
  if (!time) return std::nullopt;
  // Set by the owning connection: the server sends the requests of a selection to the client
  // that set it last. A program that took the selection between the owner's read and this
  // keeps it only if it did so after `time`; one that did so before is one whose copy the
  // write overwrote anyway.
  xcb_set_selection_owner(owning, owner, selection, *time);
  Freed<xcb_get_selection_owner_reply_t> after{
      xcb_get_selection_owner_reply(owning, xcb_get_selection_owner(owning, selection), nullptr)};
  if (!after || after->owner != owner) return std::nullopt;
  return Stamp{owner, *time};
}

void XcbSelectionStamp::reassert(const std::string& selectionName, const Stamp& stamp) {
  auto* owning = static_cast<xcb_connection_t*>(ownerConnection_);
  if (!connection_ || !owning || xcb_connection_has_error(owning)) return;
  xcb_set_selection_owner(owning, stamp.owner, connection_->atom(selectionName), stamp.time);
  xcb_flush(owning);
}

}  // namespace kiv
