#include "platform/linux/GnomeCustomShortcuts.h"

#include <gio/gio.h>

#include <cctype>

namespace kiv {

namespace {

constexpr const char* kListSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kEntrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";

GSettingsSchema* lookupSchema(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  return source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
}

std::string stringOf(GSettings* settings, const char* key) {
  gchar* value = g_settings_get_string(settings, key);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

}  // namespace

std::string gnomeAcceleratorLabel(std::string_view accelerator) {
  static const std::pair<std::string_view, std::string_view> modifiers[] = {
      {"control", "Ctrl"}, {"primary", "Ctrl"}, {"ctrl", "Ctrl"}, {"ctl", "Ctrl"},    {"alt", "Alt"},
      {"mod1", "Alt"},     {"shift", "Shift"},  {"shft", "Shift"}, {"super", "Super"}, {"meta", "Meta"},
      {"hyper", "Hyper"}};
  std::string label;
  std::string_view rest = accelerator;
  while (!rest.empty() && rest.front() == '<') {
    const auto end = rest.find('>');
    if (end == std::string_view::npos) return {};
    std::string name(rest.substr(1, end - 1));
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string_view shown;
    for (const auto& [gnome, text] : modifiers)
      if (name == gnome) shown = text;
    if (shown.empty()) return {};
    label += std::string(shown) + "+";
    rest.remove_prefix(end + 1);
  }
  // GNOME stores a cleared binding as "" and a disabled one as "disabled".
  if (rest.empty() || rest == "disabled") return {};
  std::string key(rest);
  key[0] = char(std::toupper(static_cast<unsigned char>(key[0])));
  return label + key;
}

GnomeCustomShortcuts::GnomeCustomShortcuts(std::vector<std::filesystem::path> programs, GSettingsBackend* backend)
    : programs_(std::move(programs)), backend_(backend ? static_cast<GSettingsBackend*>(g_object_ref(backend)) : nullptr) {
  GSettingsSchema* list = lookupSchema(kListSchema);
  GSettingsSchema* entry = lookupSchema(kEntrySchema);
  if (list && entry && g_settings_schema_has_key(list, "custom-keybindings")) {
    list_ = g_settings_new_full(list, backend_, nullptr);
    g_signal_connect(list_, "changed::custom-keybindings", G_CALLBACK(&GnomeCustomShortcuts::changed), this);
    readEntries();
  }
  if (list) g_settings_schema_unref(list);
  if (entry) g_settings_schema_unref(entry);
}

GnomeCustomShortcuts::~GnomeCustomShortcuts() {
  for (GSettings* entry : entries_) {
    g_signal_handlers_disconnect_by_data(entry, this);
    g_object_unref(entry);
  }
  if (list_) {
    g_signal_handlers_disconnect_by_data(list_, this);
    g_object_unref(list_);
  }
  if (backend_) g_object_unref(backend_);
}

void GnomeCustomShortcuts::readEntries() {
  for (GSettings* entry : entries_) {
    g_signal_handlers_disconnect_by_data(entry, this);
    g_object_unref(entry);
  }
  entries_.clear();
  GSettingsSchema* schema = lookupSchema(kEntrySchema);
  if (!schema) return;
  gchar** paths = g_settings_get_strv(list_, "custom-keybindings");
  for (gchar** path = paths; path && *path; ++path) {
    // A relocatable schema's path ends with a slash; a malformed one would abort GLib.
    const std::string_view text(*path);
    if (text.size() < 2 || text.front() != '/' || text.back() != '/' || text.find("//") != std::string_view::npos)
      continue;
    GSettings* entry = g_settings_new_full(schema, backend_, *path);
    g_signal_connect(entry, "changed", G_CALLBACK(&GnomeCustomShortcuts::changed), this);
    entries_.push_back(entry);
  }
  g_strfreev(paths);
  g_settings_schema_unref(schema);
}

void GnomeCustomShortcuts::changed(GSettings* settings, const char*, void* self) {
  auto* shortcuts = static_cast<GnomeCustomShortcuts*>(self);
  if (settings == shortcuts->list_) shortcuts->readEntries();
  if (shortcuts->onChanged_) shortcuts->onChanged_();
}

std::optional<std::string> GnomeCustomShortcuts::bindingFor(std::string_view option) const {
  for (GSettings* entry : entries_) {
    const std::string command = stringOf(entry, "command");
    gint argc = 0;
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(command.c_str(), &argc, &argv, nullptr)) continue;
    bool runsProgram = false;
    bool sendsOption = false;
    if (argc > 0) {
      const std::filesystem::path program(argv[0]);
      // By name: any install's key sender hands the key to this user's running program.
      for (const auto& ours : programs_) runsProgram |= program.filename() == ours.filename();
      for (gint i = 1; i < argc; ++i) sendsOption |= option == argv[i];
    }
    g_strfreev(argv);
    if (!runsProgram || !sendsOption) continue;
    const std::string label = gnomeAcceleratorLabel(stringOf(entry, "binding"));
    if (!label.empty()) return label;
  }
  return std::nullopt;
}

}  // namespace kiv
