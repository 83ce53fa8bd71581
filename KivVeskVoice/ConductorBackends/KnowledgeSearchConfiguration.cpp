#include "KivVeskVoice/ConductorBackends/KnowledgeSearchConfiguration.h"

// Set for this file alone by the build from KIV_USER_AGENT_CONTACT, so that a new contact
// compiles one file.
#ifndef KIV_CONTACT_URL
#define KIV_CONTACT_URL ""
#endif
#ifndef KIV_CONTACT_EMAIL
#define KIV_CONTACT_EMAIL ""
#endif

namespace kiv {

std::string KnowledgeSearchConfiguration::builtContactURL() {
  constexpr std::string_view built = KIV_CONTACT_URL;
  return std::string(built.empty() ? placeholderContactURL : built);
}

std::string KnowledgeSearchConfiguration::builtContactEmail() {
  constexpr std::string_view built = KIV_CONTACT_EMAIL;
  return std::string(built.empty() ? placeholderContactEmail : built);
}

}  // namespace kiv
