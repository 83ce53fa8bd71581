#include "platform/linux/DesktopApplications.h"

#include "common/Logger.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace kiv {

namespace {

namespace fs = std::filesystem;

const Logger& log() {
  static const Logger logger("DesktopApplications");
  return logger;
}

struct GObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using OwnedAppInfo = std::unique_ptr<GAppInfo, GObjectRelease>;

struct GFreeRelease {
  void operator()(gchar* text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<gchar, GFreeRelease>;

std::string lowercased(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The settings application of each desktop, by the name XDG_CURRENT_DESKTOP gives it.
std::vector<std::string> settingsEntriesOf(std::string_view currentDesktop) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start <= currentDesktop.size()) {
    const auto end = std::min(currentDesktop.find(':', start), currentDesktop.size());
    const std::string name = lowercased(currentDesktop.substr(start, end - start));
    if (name == "gnome") {
      ids.insert(ids.end(), {"org.gnome.Settings.desktop", "gnome-control-center.desktop"});
    } else if (name == "kde") {
      ids.insert(ids.end(), {"systemsettings.desktop", "kdesystemsettings.desktop"});
    } else if (name == "xfce") {
      ids.push_back("xfce4-settings-manager.desktop");
    }
    start = end + 1;
  }
  return ids;
}

// Every folder a path passes through, the root last.
bool folderChainIsTrusted(fs::path folder) {
  while (true) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    if (status.st_uid != 0) return false;
    const bool othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersMayWrite && (status.st_mode & S_ISVTX) == 0) return false;
    if (!folder.has_relative_path()) return true;
    folder = folder.parent_path();
  }
}

bool fileIsTrusted(const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool isInside(const fs::path& path, const fs::path& folder) {
  const auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

std::optional<ApplicationCounterpart> counterpartOf(GAppInfo* info) {
  if (!info || !G_IS_DESKTOP_APP_INFO(info)) return std::nullopt;
  const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
  if (!file) return std::nullopt;
  OwnedText url(g_filename_to_uri(file, nullptr, nullptr));
  if (!url) return std::nullopt;
  const char* id = g_app_info_get_id(info);
  const char* name = g_app_info_get_name(info);
  return ApplicationCounterpart{id ? id : fs::path(file).filename().string(), name ? name : "", url.get()};
}

std::optional<fs::path> entryPathOf(std::string_view entryURL) {
  OwnedText path(g_filename_from_uri(std::string(entryURL).c_str(), nullptr, nullptr));
  if (!path) return std::nullopt;
  fs::path entry(path.get());
  if (!entry.is_absolute() || entry.extension() != ".desktop") return std::nullopt;
  return entry;
}

}  // namespace

std::vector<DesktopApplications::Rule> DesktopApplications::rulesFor(std::string_view currentDesktop) {
  return {
      {.bundleIdentifier = "com.apple.finder", .contentTypes = {"inode/directory"}},
      {.bundleIdentifier = "com.apple.iCal", .contentTypes = {"text/calendar"}},
      {.bundleIdentifier = "com.apple.mail", .uriSchemes = {"mailto"}},
      {.bundleIdentifier = "com.apple.MobileSMS", .desktopIds = {"sm.puri.Chatty.desktop", "org.kde.spacebar.desktop"}},
      {.bundleIdentifier = "com.apple.Safari", .uriSchemes = {"https"}},
      {.bundleIdentifier = "com.apple.Music", .contentTypes = {"audio/mpeg", "audio/flac", "audio/x-vorbis+ogg"}},
      {.bundleIdentifier = "com.apple.systempreferences", .desktopIds = settingsEntriesOf(currentDesktop)},
      {.bundleIdentifier = "ru.keepcoder.Telegram", .desktopIds = {"org.telegram.desktop.desktop"}},
  };
}

DesktopApplications::DesktopApplications() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  rules_ = rulesFor(desktop ? desktop : "");
}

std::optional<std::string> DesktopApplications::defaultHandlerOf(std::string_view contentType) {
  OwnedAppInfo info(g_app_info_get_default_for_type(std::string(contentType).c_str(), FALSE));
  if (!info) return std::nullopt;
  const char* id = g_app_info_get_id(info.get());
  if (!id) return std::nullopt;
  return std::string(id);
}

std::expected<ApplicationCounterpart, CounterpartRefusal> DesktopApplications::counterpart(
    std::string_view bundleIdentifier) const {
  const auto rule = std::ranges::find(rules_, bundleIdentifier, &Rule::bundleIdentifier);
  if (rule == rules_.end()) return std::unexpected(CounterpartRefusal::noCounterpart);
  std::optional<ApplicationCounterpart> found;
  for (const auto& type : rule->contentTypes) {
    if (found) break;
    OwnedAppInfo info(g_app_info_get_default_for_type(type.c_str(), FALSE));
    found = counterpartOf(info.get());
  }
  for (const auto& scheme : rule->uriSchemes) {
    if (found) break;
    OwnedAppInfo info(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
    found = counterpartOf(info.get());
  }
  for (const auto& id : rule->desktopIds) {
    if (found) break;
    OwnedAppInfo info(reinterpret_cast<GAppInfo*>(g_desktop_app_info_new(id.c_str())));
    found = counterpartOf(info.get());
  }
  if (!found) return std::unexpected(CounterpartRefusal::noCounterpart);
  const auto entry = entryPathOf(found->entryURL);
  if (!entry || !isTrustedEntry(*entry)) {
    log().notice("event=counterpart_refused bundle=%s entry=%s reason=untrusted", rule->bundleIdentifier.c_str(),
                 found->desktopId.c_str());
    return std::unexpected(CounterpartRefusal::untrustedEntry);
  }
  return *found;
}

bool DesktopApplications::isTrustedEntry(const fs::path& entry) {
  if (!entry.is_absolute()) return false;
  std::error_code error;
  const fs::path real = fs::canonical(entry, error);
  if (error) return false;
  const fs::path userData = fs::weakly_canonical(g_get_user_data_dir(), error);
  if (!error && (isInside(real, userData) || isInside(entry.lexically_normal(), userData))) return false;
  // The folders of the path as written hold its links; the real path's hold the file itself.
  return folderChainIsTrusted(entry.parent_path()) && folderChainIsTrusted(real.parent_path()) && fileIsTrusted(real);
}

bool DesktopApplications::launch(std::string_view entryURL) {
  const auto entry = entryPathOf(entryURL);
  if (!entry || !isTrustedEntry(*entry)) {
    log().notice("event=launch_refused reason=untrusted");
    return false;
  }
  std::unique_ptr<GDesktopAppInfo, GObjectRelease> info(g_desktop_app_info_new_from_filename(entry->c_str()));
  if (!info) {
    log().notice("event=launch_failed reason=unreadable_entry");
    return false;
  }
  GError* error = nullptr;
  const bool launched = g_app_info_launch_uris(G_APP_INFO(info.get()), nullptr, nullptr, &error);
  if (!launched) {
    log().notice("event=launch_failed reason=gio domain=%s code=%d", error ? g_quark_to_string(error->domain) : "",
                 error ? error->code : 0);
    g_clear_error(&error);
  }
  return launched;
}

}  // namespace kiv
