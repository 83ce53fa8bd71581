#pragma once
// The user's preferences store: typed values under string keys, in the store's own domain,
// plus read access to other named domains (earlier builds' preferences). Readings follow the
// usual preferences conventions: a missing or unusable value reads as false, 0 or nothing, and
// numbers, Booleans and numeric strings convert where a reading asks for another scalar type.
#include "common/Signal.h"

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv {

class PreferenceValue;
using PreferenceData = std::vector<std::uint8_t>;
using PreferenceDictionary = std::map<std::string, PreferenceValue, std::less<>>;

class PreferenceValue {
 public:
  using Variant = std::variant<bool, std::int64_t, double, std::string, PreferenceData,
                               std::vector<std::string>, PreferenceDictionary>;

  PreferenceValue() : value_(false) {}
  PreferenceValue(bool v) : value_(v) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  PreferenceValue(T v) : value_(static_cast<std::int64_t>(v)) {}
  PreferenceValue(double v) : value_(v) {}
  PreferenceValue(const char* v) : value_(std::string(v)) {}
  PreferenceValue(std::string v) : value_(std::move(v)) {}
  PreferenceValue(PreferenceData v) : value_(std::move(v)) {}
  PreferenceValue(std::vector<std::string> v) : value_(std::move(v)) {}
  PreferenceValue(PreferenceDictionary v) : value_(std::move(v)) {}

  const Variant& variant() const { return value_; }
  Variant& variant() { return value_; }
  template <class T>
  const T* get() const { return std::get_if<T>(&value_); }

  bool operator==(const PreferenceValue&) const = default;

 private:
  Variant value_;
};

class PreferencesStore {
 public:
  // The application's own domain.
  static constexpr std::string_view kApplicationDomain = "com.kivvoice.app";

  virtual ~PreferencesStore() = default;

  // Raw access.
  virtual std::optional<PreferenceValue> object(std::string_view key) const = 0;
  // Strings are stored as valid UTF-8: invalid sequences become U+FFFD here.
  void set(std::string_view key, PreferenceValue value);
  void remove(std::string_view key);
  // Every key of the store's own domain with its value.
  virtual PreferenceDictionary dictionaryRepresentation() const = 0;

  // Other domains by name (for instance those of earlier builds); nothing when the domain does
  // not exist or cannot be read.
  virtual std::optional<PreferenceDictionary> persistentDomain(std::string_view name) const = 0;
  // Replaces a whole domain; the application's own domain included.
  void setPersistentDomain(std::string_view name, PreferenceDictionary values);

  // Typed readings.
  bool contains(std::string_view key) const { return object(key).has_value(); }
  bool boolValue(std::string_view key) const;
  std::int64_t integerValue(std::string_view key) const;
  double doubleValue(std::string_view key) const;
  std::optional<std::string> stringValue(std::string_view key) const;
  std::optional<PreferenceData> dataValue(std::string_view key) const;
  std::optional<std::vector<std::string>> stringListValue(std::string_view key) const;
  std::optional<PreferenceDictionary> dictionaryValue(std::string_view key) const;

  // Emitted with the key after each set() or remove(), on the thread that made the change.
  Signal<std::string> changed;

 protected:
  virtual void store(std::string_view key, PreferenceValue value) = 0;
  virtual void erase(std::string_view key) = 0;
  virtual void storeDomain(std::string_view name, PreferenceDictionary values) = 0;
};

// Replaces invalid UTF-8 in every string and key inside `value`.
PreferenceValue sanitizedPreferenceValue(PreferenceValue value);

}  // namespace kiv
