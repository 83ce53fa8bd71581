#pragma once
// One Context Routine: a spoken phrase that runs a Shortcut with the selected text as input.
// The record holds what was stored; only the catalog's validation decides whether it is usable.
#include "common/Uuid.h"
#include "conductorcore/ConductorCoding.h"

#include <string>

namespace kiv {

struct ConductorContextRoutine {
  Uuid id;
  std::string spokenPhrase;
  std::string shortcutName;

  // Exactly the keys "id" (upper-case UUID text), "spokenPhrase" and "shortcutName".
  Json toJson() const;
  // Reads the three keys (the UUID in either case), ignores any other key and checks no limit:
  // fails only when a key is missing, is not a string, or "id" is not a UUID text.
  static ConductorDecoded<ConductorContextRoutine> fromJson(const Json& json);

  // Canonically equivalent texts are equal.
  friend bool operator==(const ConductorContextRoutine& a, const ConductorContextRoutine& b);
};

}  // namespace kiv
