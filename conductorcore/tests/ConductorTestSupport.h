#pragma once
// Small builders shared by the action-model tests.
#include "conductorcore/ConductorActionPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::testing_support {

// 2023-11-14T22:13:20Z, a whole number of milliseconds.
inline constexpr double kNowMs = 1700000000000.0;
inline ConductorDate atMs(double ms) { return conductorDate(ms); }
inline ConductorDate now() { return conductorDate(kNowMs); }

inline std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

inline ConductorActionDefinition definition(std::string id, std::vector<std::string> aliases,
                                            ConductorActionKind kind = ConductorActionKind::OpenApplication{"com.apple.mail"},
                                            ConductorActionRisk risk = ConductorActionRisk::low,
                                            std::string title = "Mail", std::string target = "Mail") {
  auto made = ConductorActionDefinition::make(std::move(id), title, target, std::move(aliases), risk, std::move(kind));
  EXPECT_TRUE(made.has_value()) << "definition refused";
  return std::move(*made);
}

inline Uuid fixedUuid() { return *Uuid::parse("6BA7B810-9DAD-41D1-80B4-00C04FD430C8"); }

}  // namespace kiv::testing_support
