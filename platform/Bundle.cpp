#include "platform/Bundle.h"

#include "common/PrivateFiles.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

Json readInfo(const fs::path& bundleURL) {
  auto text = readFile(bundleURL / "Contents" / Bundle::infoFileName, Bundle::maximumInfoBytes);
  if (!text) return Json::object();
  auto json = parseJson(*text);
  return json && json->is_object() ? std::move(*json) : Json::object();
}

// "<Name>.app/Contents/MacOS/<Name>" gives "<Name>.app".
std::optional<fs::path> bundleOf(const fs::path& executable) {
  auto macos = executable.parent_path();
  auto contents = macos.parent_path();
  auto bundle = contents.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents" || bundle.extension() != ".app" ||
      bundle.stem() != executable.filename())
    return std::nullopt;
  return bundle;
}

}  // namespace

std::optional<Bundle> Bundle::main() {
  std::error_code ec;
  auto executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec || executable.empty()) return std::nullopt;
  return forExecutable(executable);
}

Bundle Bundle::forExecutable(const fs::path& executable) {
  if (auto bundle = bundleOf(executable)) return Bundle(*bundle, executable, readInfo(*bundle));
  return Bundle(executable.parent_path(), executable, Json::object());
}

Bundle Bundle::atPath(const fs::path& bundleURL) {
  auto bundle = bundleURL.has_filename() ? bundleURL : bundleURL.parent_path();
  return Bundle(bundle, bundle / "Contents" / "MacOS" / bundle.stem(), readInfo(bundle));
}

const Json* Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  auto it = info_.find(key);
  return it == info_.end() ? nullptr : &*it;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  const Json* value = objectForInfoDictionaryKey(bundleIdentifierKey);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace kiv
