#include "platform/linux/JsonFilePreferencesStore.h"

#include "common/Base64.h"
#include "common/CanonicalJson.h"
#include "common/Logger.h"
#include "common/PrivateFiles.h"
#include "common/TextUnits.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace kiv {

namespace fs = std::filesystem;

namespace {

constexpr int kFormatVersion = 1;
// Preferences are small; a larger file is treated as damaged rather than read into memory.
constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

const Logger& preferencesLog() {
  static const Logger logger("Preferences");
  return logger;
}

Json encodeValue(const PreferenceValue& value);

Json encodeDictionary(const PreferenceDictionary& values) {
  Json object = Json::object();
  for (const auto& [key, value] : values) object[key] = encodeValue(value);
  return object;
}

Json encodeValue(const PreferenceValue& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          return {{"bool", v}};
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return {{"integer", v}};
        } else if constexpr (std::is_same_v<T, double>) {
          // JSON has no form for these; they are kept as text.
          if (std::isnan(v)) return {{"double", "nan"}};
          if (std::isinf(v)) return {{"double", v > 0 ? "inf" : "-inf"}};
          return {{"double", v}};
        } else if constexpr (std::is_same_v<T, std::string>) {
          return {{"string", v}};
        } else if constexpr (std::is_same_v<T, PreferenceData>) {
          return {{"data", base64Encode(v)}};
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          return {{"stringList", v}};
        } else {
          return {{"dictionary", encodeDictionary(v)}};
        }
      },
      value.variant());
}

std::optional<PreferenceDictionary> decodeDictionary(const Json& object, int depth);

std::optional<PreferenceValue> decodeValue(const Json& tagged, int depth) {
  if (!tagged.is_object() || tagged.size() != 1) return std::nullopt;
  auto entry = tagged.begin();
  const std::string& tag = entry.key();
  const Json& v = entry.value();
  if (tag == "bool" && v.is_boolean()) return PreferenceValue(v.get<bool>());
  if (tag == "integer" && v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return PreferenceValue(v.get<std::int64_t>());
  }
  if (tag == "double") {
    if (v.is_number()) return PreferenceValue(v.get<double>());
    if (v.is_string()) {
      auto s = v.get<std::string>();
      if (s == "nan") return PreferenceValue(std::numeric_limits<double>::quiet_NaN());
      if (s == "inf") return PreferenceValue(std::numeric_limits<double>::infinity());
      if (s == "-inf") return PreferenceValue(-std::numeric_limits<double>::infinity());
    }
    return std::nullopt;
  }
  if (tag == "string" && v.is_string()) return PreferenceValue(v.get<std::string>());
  if (tag == "data" && v.is_string()) {
    auto bytes = base64Decode(v.get_ref<const std::string&>());
    if (!bytes) return std::nullopt;
    return PreferenceValue(std::move(*bytes));
  }
  if (tag == "stringList" && v.is_array()) {
    std::vector<std::string> list;
    for (const auto& item : v) {
      if (!item.is_string()) return std::nullopt;
      list.push_back(item.get<std::string>());
    }
    return PreferenceValue(std::move(list));
  }
  if (tag == "dictionary") {
    auto dict = decodeDictionary(v, depth + 1);
    if (!dict) return std::nullopt;
    return PreferenceValue(std::move(*dict));
  }
  return std::nullopt;
}

std::optional<PreferenceDictionary> decodeDictionary(const Json& object, int depth) {
  if (!object.is_object() || depth > 64) return std::nullopt;
  PreferenceDictionary out;
  for (const auto& [key, tagged] : object.items()) {
    auto value = decodeValue(tagged, depth);
    if (!value) return std::nullopt;
    out.insert_or_assign(key, std::move(*value));
  }
  return out;
}

// Builds what a JSON text holds up to its first fault: every value completed before it, kept in
// the containers still open there, which the reader closes where it needs to.
class SalvagingReader final : public nlohmann::json_sax<Json> {
 public:
  struct Open {
    Json value;
    std::string key;  // of the member being read, in an object
  };

  // The whole document, when it read to the end.
  std::optional<Json> whole;
  // The containers open at the fault, outermost first.
  std::vector<Open> open;

  bool null() override { return add(nullptr); }
  bool boolean(bool v) override { return add(v); }
  bool number_integer(number_integer_t v) override { return add(v); }
  bool number_unsigned(number_unsigned_t v) override { return add(v); }
  bool number_float(number_float_t v, const string_t&) override { return add(v); }
  bool string(string_t& v) override { return add(v); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return push(Json::object()); }
  bool key(string_t& k) override {
    open.back().key = k;
    return true;
  }
  bool end_object() override { return pop(); }
  bool start_array(std::size_t) override { return push(Json::array()); }
  bool end_array() override { return pop(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool push(Json container) {
    // Preferences nest little; a deeper text is not worth reading.
    if (open.size() > 64) return false;
    open.push_back({std::move(container), {}});
    return true;
  }
  bool pop() {
    Json done = std::move(open.back().value);
    open.pop_back();
    return add(std::move(done));
  }
  bool add(Json v) {
    if (open.empty()) {
      whole = std::move(v);
      return true;
    }
    Open& parent = open.back();
    if (parent.value.is_object())
      parent.value[parent.key] = std::move(v);
    else
      parent.value.push_back(std::move(v));
    return true;
  }
};

// The values a damaged file still holds: each one that reads whole and means what its tag says.
// Text that is not UTF-8 is repaired first (U+FFFD for each bad sequence), so a bad byte costs no
// value at all; a file cut short yields the values written before the cut; a value of the wrong
// type or an unknown tag costs that value alone. Nothing comes from a file of another version.
}  // namespace

PreferenceDictionary JsonFilePreferencesStore::salvage(std::string_view text) {
  const std::string repaired = sanitizeUtf8(text);
  SalvagingReader reader;
  Json::sax_parse(repaired, &reader, Json::input_format_t::json, /*strict=*/true);
  Json root;
  if (reader.whole) {
    root = std::move(*reader.whole);
  } else if (!reader.open.empty() && reader.open[0].value.is_object()) {
    // Cut short: the document and its values are closed where the cut left them; a value that
    // was being read is incomplete and dropped.
    root = std::move(reader.open[0].value);
    if (reader.open.size() > 1 && reader.open[0].key == "values" && reader.open[1].value.is_object())
      root["values"] = std::move(reader.open[1].value);
  }
  PreferenceDictionary out;
  if (!root.is_object() || (root.contains("version") && root["version"] != kFormatVersion)) return out;
  auto values = root.find("values");
  if (values == root.end() || !values->is_object()) return out;
  for (const auto& [key, tagged] : values->items()) {
    if (auto value = decodeValue(tagged, 0)) out.insert_or_assign(key, std::move(*value));
  }
  return out;
}

namespace {

// Moves a damaged file to the first free "<file>.damaged", "<file>.damaged-2", ... name; never
// replaces an earlier damaged copy.
std::optional<fs::path> moveAside(const fs::path& file) {
  for (int n = 1; n < 1000; ++n) {
    fs::path target = file;
    target += n == 1 ? std::string(".damaged") : ".damaged-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
    // The file system cannot rename without replacing: a hard link fails on an existing name.
    if (::link(file.c_str(), target.c_str()) == 0) {
      ::unlink(file.c_str());
      return target;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

enum class LoadState { loaded, missing, damaged, setAside, unreadable };
struct Loaded {
  LoadState state;
  PreferenceDictionary values;
  // Where a damaged file was set aside.
  fs::path setAsideAs;
};

// The store's own domain sets a damaged file aside, keeps the values it still holds and reports
// it. Another domain's file (an earlier build's) is only read: damaged or unreadable, it stays
// where it is, unreported.
Loaded loadDomain(const fs::path& directory, std::string_view domain, bool ownDomain) {
  auto file = JsonFilePreferencesStore::domainFile(directory, domain);
  auto text = readFile(file, kMaxFileBytes);
  if (!text) {
    if (text.error().code == std::errc::no_such_file_or_directory) return {LoadState::missing, {}, {}};
    if (text.error().code != std::errc::file_too_large) {
      if (!ownDomain) return {LoadState::unreadable, {}, {}};
      preferencesLog().error("preferences_unreadable domain=%.*s error=%s", static_cast<int>(domain.size()),
                             domain.data(), text.error().description().c_str());
      return {LoadState::unreadable, {}, {}};
    }
  } else if (auto json = parseJson(*text); json && json->is_object() && json->contains("version") &&
                                            json->contains("values") && (*json)["version"] == kFormatVersion) {
    if (auto values = decodeDictionary((*json)["values"], 0)) return {LoadState::loaded, std::move(*values), {}};
  }
  if (!ownDomain) return {LoadState::damaged, {}, {}};
  auto movedTo = moveAside(file);
  if (!movedTo) {
    preferencesLog().error("preferences_damaged domain=%.*s moved_aside=0 error=%s", static_cast<int>(domain.size()),
                           domain.data(), std::error_code(errno, std::generic_category()).message().c_str());
    return {LoadState::unreadable, {}, {}};
  }
  // A file too large to read keeps nothing.
  PreferenceDictionary kept = text ? JsonFilePreferencesStore::salvage(*text) : PreferenceDictionary();
  preferencesLog().error("preferences_damaged domain=%.*s moved_to=%s values_kept=%zu", static_cast<int>(domain.size()),
                         domain.data(), movedTo->filename().c_str(), kept.size());
  return {LoadState::setAside, std::move(kept), std::move(*movedTo)};
}

}  // namespace

fs::path JsonFilePreferencesStore::domainFile(const fs::path& directory, std::string_view domain) {
  return directory / (std::string(domain) + ".json");
}

bool JsonFilePreferencesStore::isValidDomainName(std::string_view name) {
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string JsonFilePreferencesStore::encode(const PreferenceDictionary& values) {
  Json document = {{"version", kFormatVersion}, {"values", encodeDictionary(values)}};
  return document.dump(2) + "\n";
}

std::optional<PreferenceDictionary> JsonFilePreferencesStore::decode(std::string_view text) {
  auto json = parseJson(text);
  if (!json || !json->is_object() || !json->contains("values") || (*json)["version"] != kFormatVersion)
    return std::nullopt;
  return decodeDictionary((*json)["values"], 0);
}

JsonFilePreferencesStore::JsonFilePreferencesStore(fs::path directory, std::string domain)
    : directory_(std::move(directory)), domain_(std::move(domain)) {
  if (!isValidDomainName(domain_)) throw std::invalid_argument("invalid preferences domain name");
  file_ = domainFile(directory_, domain_);
  auto loaded = loadDomain(directory_, domain_, true);
  values_ = std::move(loaded.values);
  writable_ = loaded.state != LoadState::unreadable;
  if (loaded.state == LoadState::setAside) {
    damage_ = Damage{loaded.setAsideAs, values_.size()};
    // What was kept goes back in place at once; a disk that refuses keeps it in memory for the
    // next save, as any change.
    if (!values_.empty()) writeLocked(false);
  }
}

std::optional<JsonFilePreferencesStore::Damage> JsonFilePreferencesStore::damage() const {
  std::lock_guard lock(mutex_);
  return damage_;
}

bool JsonFilePreferencesStore::isWritable() const {
  std::lock_guard lock(mutex_);
  return writable_;
}

std::optional<PreferenceValue> JsonFilePreferencesStore::object(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

PreferenceDictionary JsonFilePreferencesStore::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return values_;
}

std::optional<PreferenceDictionary> JsonFilePreferencesStore::persistentDomain(std::string_view name) const {
  if (name == domain_) return dictionaryRepresentation();
  if (!isValidDomainName(name)) return std::nullopt;
  auto loaded = loadDomain(directory_, name, false);
  if (loaded.state != LoadState::loaded) return std::nullopt;
  return std::move(loaded.values);
}

void JsonFilePreferencesStore::store(std::string_view key, PreferenceValue value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), std::move(value));
  saveLocked();
}

void JsonFilePreferencesStore::erase(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return;
  values_.erase(it);
  saveLocked();
}

void JsonFilePreferencesStore::storeDomain(std::string_view name, PreferenceDictionary values) {
  if (name == domain_) {
    std::lock_guard lock(mutex_);
    values_ = std::move(values);
    saveLocked();
    return;
  }
  if (!isValidDomainName(name)) {
    preferencesLog().error("preferences_domain_refused reason=invalid_name");
    return;
  }
  auto written = createPrivateDirectory(directory_);
  if (written) written = writeFileAtomically(domainFile(directory_, name), encode(values));
  if (!written)
    preferencesLog().error("preferences_not_saved domain=%.*s error=%s", static_cast<int>(name.size()), name.data(),
                           written.error().description().c_str());
}

void JsonFilePreferencesStore::saveLocked() { writeLocked(true); }

void JsonFilePreferencesStore::writeLocked(bool tell) {
  if (!writable_) {
    if (!saveFailureLogged_)
      preferencesLog().error("preferences_not_saved domain=%s reason=file_kept_unreadable", domain_.c_str());
    saveFailureLogged_ = true;
    return;
  }
  auto written = createPrivateDirectory(directory_);
  if (written) written = writeFileAtomically(file_, encode(values_));
  lastSaveFailed_ = !written;
  if (written) {
    saveFailureLogged_ = false;
    return;
  }
  if (saveFailureLogged_) return;
  saveFailureLogged_ = true;
  preferencesLog().error("preferences_not_saved domain=%s error=%s", domain_.c_str(),
                         written.error().description().c_str());
  if (tell && saveFailureHandler_) saveFailureHandler_(written.error());
}

bool JsonFilePreferencesStore::savePendingChanges(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!lock.try_lock_for(wait)) {
    preferencesLog().error("preferences_pending_not_saved domain=%s reason=store_busy", domain_.c_str());
    return false;
  }
  if (!lastSaveFailed_) return writable_;
  writeLocked(false);
  if (!lastSaveFailed_) preferencesLog().notice("preferences_pending_saved domain=%s", domain_.c_str());
  return !lastSaveFailed_;
}

JsonFilePreferencesStore::~JsonFilePreferencesStore() {
  std::lock_guard lock(mutex_);
  if (!lastSaveFailed_) return;
  writeLocked(false);  // the program is ending: nobody left to tell
}

void JsonFilePreferencesStore::onSaveFailure(std::function<void(const FileError&)> handler) {
  std::lock_guard lock(mutex_);
  saveFailureHandler_ = std::move(handler);
}

}  // namespace kiv
