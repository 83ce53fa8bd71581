#pragma once
// Counts of a shortcut service's callbacks, compared whole in the tests.
#include <ostream>

namespace kiv::testing {

struct ShortcutCalls {
  int presses = 0;
  int releases = 0;
  int cancels = 0;
  friend bool operator==(const ShortcutCalls&, const ShortcutCalls&) = default;
};

inline void PrintTo(const ShortcutCalls& c, std::ostream* os) {
  *os << "{press " << c.presses << ", release " << c.releases << ", cancel " << c.cancels << "}";
}

}  // namespace kiv::testing
