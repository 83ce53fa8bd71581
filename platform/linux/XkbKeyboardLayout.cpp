#include "platform/linux/XkbKeyboardLayout.h"

#include <xcb/xcb.h>
// The XKB protocol header names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

#include "common/TextUnits.h"
#include "platform/X11KeyTable.h"

namespace kiv {

namespace {

constexpr std::size_t kMaximumXkbUtf16Units = 8;

// A dead key alone types its spacing accent, as it does when followed by Space.
char32_t spacingFormOfDeadKey(xkb_keysym_t sym) {
  switch (sym) {
    case XKB_KEY_dead_grave:
      return U'`';
    case XKB_KEY_dead_acute:
      return U'\u00B4';
    case XKB_KEY_dead_circumflex:
      return U'^';
    case XKB_KEY_dead_tilde:
      return U'~';
    case XKB_KEY_dead_macron:
      return U'\u00AF';
    case XKB_KEY_dead_breve:
      return U'\u02D8';
    case XKB_KEY_dead_abovedot:
      return U'\u02D9';
    case XKB_KEY_dead_diaeresis:
      return U'\u00A8';
    case XKB_KEY_dead_abovering:
      return U'\u02DA';
    case XKB_KEY_dead_doubleacute:
      return U'\u02DD';
    case XKB_KEY_dead_caron:
      return U'\u02C7';
    case XKB_KEY_dead_cedilla:
      return U'\u00B8';
    case XKB_KEY_dead_ogonek:
      return U'\u02DB';
    default:
      return 0;
  }
}

}  // namespace

XkbKeyboardLayout::XkbKeyboardLayout() : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
  // A layout that does not compile is reported by having none; the library need not print.
  if (context_) xkb_context_set_log_level(context_, XKB_LOG_LEVEL_CRITICAL);
}

XkbKeyboardLayout::XkbKeyboardLayout(const Names& names) : XkbKeyboardLayout() {
  if (!context_) return;
  xkb_rule_names rmlvo{};
  rmlvo.rules = names.rules.c_str();
  rmlvo.model = names.model.c_str();
  rmlvo.layout = names.layout.c_str();
  rmlvo.variant = names.variant.c_str();
  keymap_ = xkb_keymap_new_from_names(context_, &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap_) resetNeutralState(0);
}

std::unique_ptr<XkbKeyboardLayout> XkbKeyboardLayout::connect(const std::string& display) {
  std::unique_ptr<XkbKeyboardLayout> layout(new XkbKeyboardLayout());
  const char* name = display.empty() ? std::getenv("DISPLAY") : display.c_str();
  if (!layout->context_ || !name || !*name) return layout;

  xcb_connection_t* connection = xcb_connect(name, nullptr);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return layout;
  }
  std::uint16_t major = 0, minor = 0;
  std::uint8_t baseError = 0;
  if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor, &layout->xkbEventBase_,
                                   &baseError)) {
    xcb_disconnect(connection);
    return layout;
  }
  layout->connection_ = connection;
  layout->deviceId_ = xkb_x11_get_core_keyboard_device_id(connection);
  if (layout->deviceId_ < 0 || !layout->loadFromServer()) return layout;

  // Hear about a new keymap and about the user switching the layout group.
  constexpr std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                   XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
  constexpr std::uint16_t mapParts =
      XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
      XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
      XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  xcb_xkb_select_events(connection, static_cast<xcb_xkb_device_spec_t>(layout->deviceId_), events, 0, events,
                        mapParts, mapParts, nullptr);
  xcb_flush(connection);
  return layout;
}

XkbKeyboardLayout::~XkbKeyboardLayout() {
  if (neutral_) xkb_state_unref(neutral_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (context_) xkb_context_unref(context_);
  if (connection_) xcb_disconnect(connection_);
}

bool XkbKeyboardLayout::loadFromServer() {
  xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context_, connection_, deviceId_, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) return false;
  xkb_state* live = xkb_x11_state_new_from_device(keymap, connection_, deviceId_);
  unsigned group = 0;
  if (live) {
    group = xkb_state_serialize_layout(live, XKB_STATE_LAYOUT_EFFECTIVE);
    xkb_state_unref(live);
  }
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  resetNeutralState(group);
  return true;
}

void XkbKeyboardLayout::resetNeutralState(unsigned group) {
  if (neutral_) xkb_state_unref(neutral_);
  neutral_ = xkb_state_new(keymap_);
  group_ = group;
  if (neutral_) xkb_state_update_mask(neutral_, 0, 0, 0, 0, 0, group);
}

std::optional<std::string> XkbKeyboardLayout::translateUnmodified(std::uint16_t virtualKeyCode) const {
  if (!neutral_) return std::nullopt;
  auto x11 = X11KeyTable::x11KeyCode(virtualKeyCode);
  if (!x11) return std::nullopt;
  xkb_keysym_t sym = xkb_state_key_get_one_sym(neutral_, *x11);
  if (sym == XKB_KEY_NoSymbol) return std::nullopt;

  std::string text;
  if (char32_t spacing = spacingFormOfDeadKey(sym)) {
    appendScalar(text, spacing);
  } else {
    char buffer[64];
    int n = xkb_keysym_to_utf8(sym, buffer, sizeof buffer);
    if (n <= 1) return std::nullopt;  // the count includes the terminating NUL
    text.assign(buffer, static_cast<std::size_t>(n - 1));
  }
  if (utf16Count(text) > kMaximumXkbUtf16Units) return std::nullopt;
  return text;
}

int XkbKeyboardLayout::fileDescriptor() const { return connection_ ? xcb_get_file_descriptor(connection_) : -1; }

void XkbKeyboardLayout::dispatchPendingEvents() {
  if (!connection_) return;
  bool changed = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    if ((event->response_type & 0x7f) == xkbEventBase_) {
      // Every XKB event starts with its own type byte after the common header.
      auto xkbType = reinterpret_cast<const std::uint8_t*>(event)[1];
      if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY) {
        changed |= loadFromServer();
      } else if (xkbType == XCB_XKB_STATE_NOTIFY) {
        auto* state = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
        if (static_cast<unsigned>(state->group) != group_) {
          resetNeutralState(state->group);
          changed = true;
        }
      }
    }
    std::free(event);
  }
  if (changed) selectionChanged_.emit();
}

}  // namespace kiv
