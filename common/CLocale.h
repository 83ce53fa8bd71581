#pragma once
// Numbers in logs, stored files and format output are written and read the same way whatever
// the process locale is (a GUI toolkit sets LC_NUMERIC from the environment at start, and a
// German locale would turn "1.2" into "1,2"). Code that formats or parses numbers with the C
// library runs it inside a CLocaleScope.
#include <clocale>
#include <locale.h>

namespace kiv {

// The "C" locale, made once for the process.
locale_t cLocale();

// Switches the calling thread to the "C" locale for its lifetime; other threads and the
// process locale are untouched.
class CLocaleScope {
 public:
  CLocaleScope() : previous_(uselocale(cLocale())) {}
  ~CLocaleScope() { uselocale(previous_); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

}  // namespace kiv
