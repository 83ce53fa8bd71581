#pragma once
// The program's window read as a screen reader reads it (AT-SPI from the test's process), and
// its controls pressed the same way.
#include <atspi/atspi.h>

#include <sys/types.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace kiv::testing::desktop {

struct Unref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
using Element = std::unique_ptr<AtspiAccessible, Unref>;

// The program's window read live: names, states and text are never taken from libatspi's cache,
// which nothing here keeps current.
class ProgramTree {
 public:
  explicit ProgramTree(pid_t pid) : pid_(pid) {}

  // The first showing element of `role` named `name`, or none.
  Element find(AtspiRole role, const std::string& name) {
    return find([&](AtspiAccessible* node) {
      GError* error = nullptr;
      const bool found = atspi_accessible_get_role(node, &error) == role && nameOf(node) == name;
      g_clear_error(&error);
      return found;
    });
  }

  // The first element `matches` accepts, found under showing elements only; or none.
  Element find(const std::function<bool(AtspiAccessible*)>& matches) {
    Element application = this->application();
    if (!application) return nullptr;
    std::deque<AtspiAccessible*> pending{static_cast<AtspiAccessible*>(g_object_ref(application.get()))};
    Element found;
    for (int searched = 0; !pending.empty() && searched < 20000; ++searched) {
      Element node(pending.front());
      pending.pop_front();
      if (found) continue;
      if (matches(node.get())) {
        found = std::move(node);
        continue;
      }
      GError* error = nullptr;
      if (node.get() != application.get() && !has(node.get(), ATSPI_STATE_SHOWING)) continue;
      const gint count = atspi_accessible_get_child_count(node.get(), &error);
      g_clear_error(&error);
      for (gint i = 0; i < count; ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node.get(), i, &error)) {
          pending.push_back(child);
        }
        g_clear_error(&error);
      }
    }
    for (AtspiAccessible* left : pending) g_object_unref(left);
    return found;
  }

  static bool has(AtspiAccessible* element, AtspiStateType state) {
    std::unique_ptr<AtspiStateSet, Unref> states(atspi_accessible_get_state_set(element));
    return states && atspi_state_set_contains(states.get(), state);
  }

  static std::string text(AtspiAccessible* element) {
    std::unique_ptr<AtspiText, Unref> text(atspi_accessible_get_text_iface(element));
    if (!text) return "<no text>";
    GError* error = nullptr;
    gchar* all = atspi_text_get_text(text.get(), 0, -1, &error);
    g_clear_error(&error);
    std::string result = all ? all : "";
    g_free(all);
    return result;
  }

  static bool press(AtspiAccessible* element) {
    std::unique_ptr<AtspiAction, Unref> action(atspi_accessible_get_action_iface(element));
    GError* error = nullptr;
    const bool done = action && atspi_action_do_action(action.get(), 0, &error);
    g_clear_error(&error);
    return done;
  }

  // Runs the element's action named `name` ("Toggle", "Press", "ShowMenu"), as a screen reader
  // does; false when it has none of that name.
  static bool doAction(AtspiAccessible* element, const std::string& name) {
    std::unique_ptr<AtspiAction, Unref> action(atspi_accessible_get_action_iface(element));
    if (!action) return false;
    GError* error = nullptr;
    const gint count = atspi_action_get_n_actions(action.get(), &error);
    g_clear_error(&error);
    for (gint i = 0; i < count; ++i) {
      gchar* actionName = atspi_action_get_action_name(action.get(), i, &error);
      g_clear_error(&error);
      const bool match = actionName && name == actionName;
      g_free(actionName);
      if (!match) continue;
      const bool done = atspi_action_do_action(action.get(), i, &error);
      g_clear_error(&error);
      return done;
    }
    return false;
  }

  // Asks the program to put the keyboard focus on the element and activate its window.
  static bool grabFocus(AtspiAccessible* element) {
    std::unique_ptr<AtspiComponent, Unref> component(atspi_accessible_get_component_iface(element));
    GError* error = nullptr;
    const bool done = component && atspi_component_grab_focus(component.get(), &error);
    g_clear_error(&error);
    return done;
  }

  static std::string nameOf(AtspiAccessible* element) {
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_name(element, &error);
    g_clear_error(&error);
    std::string result = name ? name : "";
    g_free(name);
    return result;
  }

 private:
  Element application() {
    Element desktop(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop.get(), &error);
    g_clear_error(&error);
    for (gint i = 0; i < count; ++i) {
      Element application(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
      g_clear_error(&error);
      if (!application) continue;
      atspi_accessible_set_cache_mask(application.get(),
                                      static_cast<AtspiCache>(ATSPI_CACHE_ROLE | ATSPI_CACHE_INTERFACES));
      const guint pid = atspi_accessible_get_process_id(application.get(), &error);
      g_clear_error(&error);
      if (static_cast<pid_t>(pid) == pid_) return application;
    }
    return nullptr;
  }

  pid_t pid_;
};

}  // namespace kiv::testing::desktop
