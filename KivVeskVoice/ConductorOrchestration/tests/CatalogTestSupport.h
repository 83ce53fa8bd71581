#pragma once
// Small builders shared by the catalog tests.
#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace kiv::catalog_testing {

inline std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// A fixed UUID per number, so identifiers in expectations are easy to write.
inline Uuid uuidNumber(unsigned n) {
  char text[37];
  std::snprintf(text, sizeof text, "6BA7B810-9DAD-41D1-80B4-%012X", n);
  return *Uuid::parse(text);
}

inline ConductorContextRoutine contextRoutine(unsigned n, std::string phrase, std::string name) {
  return ConductorContextRoutine{uuidNumber(n), std::move(phrase), std::move(name)};
}

inline std::string contextID(unsigned n) {
  char text[64];
  std::snprintf(text, sizeof text, "context.6ba7b810-9dad-41d1-80b4-%012x", n);
  return text;
}

// `count` Voice Routines "Routine<i>", each with `phrases` phrases "routine <i> phrase <j>".
inline std::string voiceRoutines(std::size_t count, std::size_t phrases) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (phrases == 0) text += "Routine" + std::to_string(i) + "\n";
    for (std::size_t j = 0; j < phrases; ++j)
      text +=
          "routine " + std::to_string(i) + " phrase " + std::to_string(j) + " => Routine" + std::to_string(i) + "\n";
  }
  return text;
}

inline std::vector<std::string> ids(const std::vector<ConductorActionDefinition>& actions) {
  std::vector<std::string> out;
  for (const auto& action : actions) out.push_back(action.id());
  return out;
}

// The actions after the built-in ones.
inline std::vector<ConductorActionDefinition> routineActions(const std::vector<ConductorActionDefinition>& catalog) {
  return {catalog.begin() + static_cast<std::ptrdiff_t>(ConductorActionCatalog::builtInActions().size()),
          catalog.end()};
}

// A test name from a table row's `name`: letters and digits kept, anything else an underscore.
struct CaseName {
  std::string operator()(const auto& info) const {
    std::string name;
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
  }
};

}  // namespace kiv::catalog_testing
