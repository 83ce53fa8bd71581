// GNOME's custom shortcuts read through GSettings with GNOME's own schemas, in a settings store
// of the test's own: the key of the shortcut that runs the key sender, as GNOME shows it, and
// every change told as it happens.
#include "platform/linux/GnomeCustomShortcuts.h"

#include <gtest/gtest.h>

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <chrono>

#include "testsupport/DesktopSession.h"

namespace kiv {
namespace {

TEST(GnomeAcceleratorLabel, NamesTheKeyAsGnomeSettingsShowsIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"<Super>d", "Super+D"},
      {"<Control><Alt>k", "Ctrl+Alt+K"},
      {"<Primary><Shift>space", "Ctrl+Shift+Space"},
      {"<Alt>F9", "Alt+F9"},
      {"F12", "F12"},
      {"", ""},
      {"disabled", ""},
      {"<Super>", ""},
      {"<Bogus>d", ""},
      {"<Control", ""},
  };
  for (const auto& [accelerator, label] : cases) EXPECT_EQ(gnomeAcceleratorLabel(accelerator), label) << accelerator;
}

class GnomeCustomShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.settings-daemon.plugins.media-keys", TRUE)
               : nullptr;
    if (!schema) GTEST_SKIP() << "GNOME's media-keys schema is not installed";
    g_settings_schema_unref(schema);
    backend = g_memory_settings_backend_new();
  }
  void TearDown() override {
    if (backend) g_object_unref(backend);
  }

  // Adds a custom shortcut the way GNOME's Settings does: the entry, then the list naming it.
  void add(const std::string& name, const std::string& command, const std::string& binding) {
    const std::string path =
        "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom" + std::to_string(paths.size()) + "/";
    GSettingsSchema* schema = g_settings_schema_source_lookup(
        g_settings_schema_source_get_default(), "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding", TRUE);
    GSettings* entry = g_settings_new_full(schema, backend, path.c_str());
    g_settings_set_string(entry, "name", name.c_str());
    g_settings_set_string(entry, "command", command.c_str());
    g_settings_set_string(entry, "binding", binding.c_str());
    g_object_unref(entry);
    g_settings_schema_unref(schema);
    paths.push_back(path);
    writeList();
  }
  void writeList() {
    GSettingsSchema* schema = g_settings_schema_source_lookup(g_settings_schema_source_get_default(),
                                                              "org.gnome.settings-daemon.plugins.media-keys", TRUE);
    GSettings* list = g_settings_new_full(schema, backend, nullptr);
    std::vector<const char*> strings;
    for (const auto& path : paths) strings.push_back(path.c_str());
    strings.push_back(nullptr);
    g_settings_set_strv(list, "custom-keybindings", strings.data());
    g_object_unref(list);
    g_settings_schema_unref(schema);
  }
  void rebind(std::size_t index, const std::string& binding) {
    GSettingsSchema* schema = g_settings_schema_source_lookup(
        g_settings_schema_source_get_default(), "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding", TRUE);
    GSettings* entry = g_settings_new_full(schema, backend, paths[index].c_str());
    g_settings_set_string(entry, "binding", binding.c_str());
    g_object_unref(entry);
    g_settings_schema_unref(schema);
  }

  bool pumpUntil(const std::function<bool()>& done) {
    return testing::pumpMainContextUntil(done, std::chrono::seconds(5));
  }

  GSettingsBackend* backend = nullptr;
  std::vector<std::string> paths;
  const std::vector<std::filesystem::path> programs{"/usr/bin/kivvoice-key", "/usr/bin/kivvoice"};
};

TEST_F(GnomeCustomShortcutsTest, TheKeyOfEachKeySendersShortcutIsFoundAndFollowed) {
  add("Terminal", "gnome-terminal", "<Super>t");
  add("KivVoice dictation", "/usr/bin/kivvoice-key --dictation toggle", "<Super>d");
  // Another install's sender, or one written without its path, hands the key over just the same.
  add("KivVoice undo", "'/opt/kv/KivVoice.app/Contents/MacOS/kivvoice-key' --undo", "<Control><Alt>z");
  GnomeCustomShortcuts shortcuts(programs, backend);
  ASSERT_TRUE(shortcuts.available());
  int changes = 0;
  shortcuts.onChanged([&] { ++changes; });
  EXPECT_EQ(shortcuts.bindingFor("--dictation"), std::optional<std::string>("Super+D"));
  EXPECT_EQ(shortcuts.bindingFor("--undo"), std::optional<std::string>("Ctrl+Alt+Z"));
  // No Conductor binding: none, and not the dictation's.
  EXPECT_EQ(shortcuts.bindingFor("--conductor"), std::nullopt);

  // The user adds the Conductor's, then clears the dictation's key: each is told.
  add("KivVoice conductor", "kivvoice --conductor toggle", "<Super>c");
  ASSERT_TRUE(pumpUntil([&] { return shortcuts.bindingFor("--conductor").has_value(); }));
  EXPECT_EQ(shortcuts.bindingFor("--conductor"), std::optional<std::string>("Super+C"));
  const int before = changes;
  rebind(1, "");
  ASSERT_TRUE(pumpUntil([&] { return changes > before && !shortcuts.bindingFor("--dictation"); }));
  EXPECT_GT(changes, 0);
}

TEST_F(GnomeCustomShortcutsTest, CommandsThatOnlyLookAlikeAreNotTheKeySenders) {
  add("Not ours", "/usr/bin/other-key --dictation toggle", "<Super>d");
  add("Unparsable", "kivvoice-key --dictation 'toggle", "<Super>e");
  add("Option as an argument", "kivvoice-key --conductor=--dictation", "<Super>f");
  // A malformed path in the list is passed over (GLib aborts on it otherwise).
  paths.push_back("not-a-path");
  writeList();
  GnomeCustomShortcuts shortcuts(programs, backend);
  EXPECT_EQ(shortcuts.bindingFor("--dictation"), std::nullopt);
}

}  // namespace
}  // namespace kiv
