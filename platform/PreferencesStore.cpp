#include "platform/PreferencesStore.h"

#include "common/TextUnits.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kiv {

namespace {

std::string lowercaseAscii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The leading decimal number of a string, as preferences read "42", "3.5" or " 7 ".
std::optional<double> numberInString(std::string_view s) {
  s = trimmed(s);
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end == s.data()) return std::nullopt;
  return value;
}

std::int64_t clampToInteger(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

std::string numberText(double d) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace

PreferenceValue sanitizedPreferenceValue(PreferenceValue value) {
  auto& v = value.variant();
  if (auto* s = std::get_if<std::string>(&v)) {
    if (!isValidUtf8(*s)) *s = sanitizeUtf8(*s);
  } else if (auto* list = std::get_if<std::vector<std::string>>(&v)) {
    for (auto& s : *list)
      if (!isValidUtf8(s)) s = sanitizeUtf8(s);
  } else if (auto* dict = std::get_if<PreferenceDictionary>(&v)) {
    PreferenceDictionary clean;
    for (auto& [k, item] : *dict) clean.insert_or_assign(sanitizeUtf8(k), sanitizedPreferenceValue(item));
    *dict = std::move(clean);
  }
  return value;
}

void PreferencesStore::set(std::string_view key, PreferenceValue value) {
  std::string k = sanitizeUtf8(key);
  store(k, sanitizedPreferenceValue(std::move(value)));
  changed.emit(k);
}

void PreferencesStore::remove(std::string_view key) {
  std::string k = sanitizeUtf8(key);
  erase(k);
  changed.emit(k);
}

void PreferencesStore::setPersistentDomain(std::string_view name, PreferenceDictionary values) {
  auto clean = sanitizedPreferenceValue(PreferenceValue(std::move(values)));
  storeDomain(name, std::move(*std::get_if<PreferenceDictionary>(&clean.variant())));
}

bool PreferencesStore::boolValue(std::string_view key) const {
  auto v = object(key);
  if (!v) return false;
  if (auto* b = v->get<bool>()) return *b;
  if (auto* i = v->get<std::int64_t>()) return *i != 0;
  if (auto* d = v->get<double>()) return *d != 0 && !std::isnan(*d);
  if (auto* s = v->get<std::string>()) {
    auto t = lowercaseAscii(trimmed(*s));
    if (t == "true" || t == "yes") return true;
    auto n = numberInString(t);
    return n && *n != 0;
  }
  return false;
}

std::int64_t PreferencesStore::integerValue(std::string_view key) const {
  auto v = object(key);
  if (!v) return 0;
  if (auto* b = v->get<bool>()) return *b ? 1 : 0;
  if (auto* i = v->get<std::int64_t>()) return *i;
  if (auto* d = v->get<double>()) return clampToInteger(*d);
  if (auto* s = v->get<std::string>()) {
    auto t = trimmed(*s);
    std::int64_t whole = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), whole);
    if (ec == std::errc() && end == t.data() + t.size()) return whole;
    auto n = numberInString(t);
    return n ? clampToInteger(*n) : 0;
  }
  return 0;
}

double PreferencesStore::doubleValue(std::string_view key) const {
  auto v = object(key);
  if (!v) return 0;
  if (auto* b = v->get<bool>()) return *b ? 1 : 0;
  if (auto* i = v->get<std::int64_t>()) return static_cast<double>(*i);
  if (auto* d = v->get<double>()) return *d;
  if (auto* s = v->get<std::string>()) return numberInString(*s).value_or(0);
  return 0;
}

std::optional<std::string> PreferencesStore::stringValue(std::string_view key) const {
  auto v = object(key);
  if (!v) return std::nullopt;
  if (auto* s = v->get<std::string>()) return *s;
  if (auto* b = v->get<bool>()) return std::string(*b ? "1" : "0");
  if (auto* i = v->get<std::int64_t>()) return std::to_string(*i);
  if (auto* d = v->get<double>()) return numberText(*d);
  return std::nullopt;
}

std::optional<PreferenceData> PreferencesStore::dataValue(std::string_view key) const {
  auto v = object(key);
  if (auto* d = v ? v->get<PreferenceData>() : nullptr) return *d;
  return std::nullopt;
}

std::optional<std::vector<std::string>> PreferencesStore::stringListValue(std::string_view key) const {
  auto v = object(key);
  if (auto* l = v ? v->get<std::vector<std::string>>() : nullptr) return *l;
  return std::nullopt;
}

std::optional<PreferenceDictionary> PreferencesStore::dictionaryValue(std::string_view key) const {
  auto v = object(key);
  if (auto* d = v ? v->get<PreferenceDictionary>() : nullptr) return *d;
  return std::nullopt;
}

}  // namespace kiv
