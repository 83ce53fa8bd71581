#pragma once
// The recorded-shape MET Norway reply the weather tests serve, the service's host as the tests
// point it (at the loopback server), and the identity every request carries.
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchConfiguration.h"

#include <fstream>
#include <iterator>
#include <string>

namespace kiv::testing {

// Its first time step: 2026-12-15 22:00 UTC, 6.4 °C, 61.2 %, 3.1 m/s, "lightrain_night", 0.3 mm.
inline std::string recordedMetNorwayReply() {
  std::ifstream file(std::string(KIV_TEST_SOURCE_DIR) + "/tests/replies/met-norway-compact.json", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

inline constexpr const char* kMetNorwayExpires = "Tue, 15 Dec 2026 22:30:00 GMT";

// The User-Agent of a default configuration: the contact this copy was built with
// (KIV_USER_AGENT_CONTACT), or the placeholders of a copy built without one.
inline std::string builtUserAgent() {
  const std::string url = KIV_TEST_BUILT_CONTACT_URL;
  const std::string email = KIV_TEST_BUILT_CONTACT_EMAIL;
  if (url.empty()) return "KivVoice/1.0 (https://kivvoice.example; help@kivvoice.example)";
  return "KivVoice/1.0 (" + url + "; " + email + ")";
}

inline KnowledgeSearchConfiguration metNorwayOnLoopback() {
  KnowledgeSearchConfiguration configuration;
  configuration.metNorwayHost = "localhost";
  return configuration;
}

}  // namespace kiv::testing
