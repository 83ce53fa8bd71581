#pragma once
// The preferences store on disk: one JSON file per domain, "<domain>.json" in the preferences
// folder ($XDG_CONFIG_HOME/KivVoice), private to the user and rewritten atomically on every
// change. A file that cannot be understood whole is moved aside, as it is, to
// "<domain>.json.damaged" (or ".damaged-2", ...; an earlier copy is never replaced), reported
// in the log and through `damage()`, and the domain starts with every value the file still
// holds, written back in place; a file that cannot be read or moved aside is never
// overwritten: the store then keeps changes in memory only. Reading another domain's file never
// changes it: a damaged one just reads as absent.
#include "platform/PreferencesStore.h"

#include "common/FileError.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace kiv {

class JsonFilePreferencesStore final : public PreferencesStore {
 public:
  // `domain` names the store's own file; it must be a valid domain name (letters, digits,
  // '.', '-', '_', not starting with '.'), or std::invalid_argument is thrown.
  explicit JsonFilePreferencesStore(std::filesystem::path directory,
                                    std::string domain = std::string(kApplicationDomain));
  // A change that could not be written is written once more: the values are kept in memory and
  // every save writes them all, so nothing the user set is lost while the program runs.
  ~JsonFilePreferencesStore() override;

  // Told of the first failed save after a successful one (or after the start): a disk that
  // stays full is reported once, not at every change. Runs on the thread that made the change,
  // with the store locked: it must not use the store.
  void onSaveFailure(std::function<void(const FileError&)> handler);

  // Writes the changes a failed save kept in memory, now: for the end of the program, from any
  // thread (the termination watch calls it when a signal arrives and again before it ends the
  // process). Waits at most `wait` for a change in progress on another thread. Tells no one of
  // a failure, since nobody is left to act on it. Whether the file holds every change.
  bool savePendingChanges(std::chrono::milliseconds wait);

  std::optional<PreferenceValue> object(std::string_view key) const override;
  PreferenceDictionary dictionaryRepresentation() const override;
  std::optional<PreferenceDictionary> persistentDomain(std::string_view name) const override;

  // A damaged file found at the start: where it was set aside, and how many of its values
  // still read and were kept (none when nothing of it could be read).
  struct Damage {
    std::filesystem::path setAsideAs;
    std::size_t valuesKept = 0;
    friend bool operator==(const Damage&, const Damage&) = default;
  };
  std::optional<Damage> damage() const;

  const std::filesystem::path& file() const { return file_; }
  // False when the file on disk could not be read or set aside; changes then stay in memory.
  bool isWritable() const;

  static bool isValidDomainName(std::string_view name);
  // The file of a domain in a preferences folder.
  static std::filesystem::path domainFile(const std::filesystem::path& directory, std::string_view domain);
  // The file's form: {"version":1,"values":{key: value}} where each value is a one-key object
  // naming its type: {"bool":true}, {"integer":5}, {"double":0.5}, {"string":"..."},
  // {"data":"<base64>"}, {"stringList":[...]}, {"dictionary":{...}}.
  static std::string encode(const PreferenceDictionary& values);
  static std::optional<PreferenceDictionary> decode(std::string_view text);
  // What a damaged file's text still holds: every value that reads whole and means what its tag
  // says (bad UTF-8 repaired, the values before a cut kept).
  static PreferenceDictionary salvage(std::string_view text);

 protected:
  void store(std::string_view key, PreferenceValue value) override;
  void erase(std::string_view key) override;
  void storeDomain(std::string_view name, PreferenceDictionary values) override;

 private:
  void saveLocked();
  void writeLocked(bool tell);

  std::filesystem::path directory_;
  std::string domain_;
  std::filesystem::path file_;
  mutable std::timed_mutex mutex_;
  PreferenceDictionary values_;
  bool writable_ = true;
  std::optional<Damage> damage_;
  bool saveFailureLogged_ = false;
  bool lastSaveFailed_ = false;
  std::function<void(const FileError&)> saveFailureHandler_;
};

}  // namespace kiv
