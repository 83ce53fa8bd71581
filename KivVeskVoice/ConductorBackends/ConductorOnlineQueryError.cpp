#include "KivVeskVoice/ConductorBackends/ConductorOnlineQueryError.h"

#include "common/Overloaded.h"

namespace kiv {

std::string ConductorOnlineQueryError::errorDescription() const {
  using E = ConductorOnlineQueryError;
  return std::visit(
      Overloaded{
          [](const E::HttpStatus& s) { return "The online service returned HTTP " + std::to_string(s.statusCode) + "."; },
          [](const E::InvalidRequest&) -> std::string { return "The search request is invalid."; },
          [](const E::InsecureTransport&) -> std::string {
            return "The online lookup was blocked because it was not HTTPS.";
          },
          [](const E::UnexpectedHost&) -> std::string { return "The online lookup redirected to an untrusted host."; },
          [](const E::TimedOut&) -> std::string { return "The online lookup timed out."; },
          [](const E::ResponseTooLarge&) -> std::string {
            return "The online response exceeded KivVoice's safety limit.";
          },
          [](const E::InvalidResponse&) -> std::string { return "The online service returned an invalid response."; },
          [](const E::UnsupportedContentType&) -> std::string {
            return "The online service returned an unexpected content type.";
          },
          [](const E::DecodingFailed&) -> std::string { return "The online response could not be read safely."; },
          [](const E::ServiceUnavailable&) -> std::string {
            return "The online lookup service is currently unavailable.";
          },
          [](const E::Unreachable&) -> std::string {
            return "The online service could not be reached. Check that this computer is connected to the internet.";
          },
      },
      value);
}

}  // namespace kiv
