#include "KivVeskVoice/ConductorBackends/LocalFileSearchError.h"

namespace kiv {

std::string errorDescription(LocalFileSearchError error) {
  switch (error) {
    case LocalFileSearchError::invalidQuery: return "Enter a shorter file-search phrase.";
    case LocalFileSearchError::finderRejectedQuery: return "Finder could not start this file search.";
    case LocalFileSearchError::fileManagerDidNotAnswer: return "The file manager did not answer.";
  }
  return {};
}

}  // namespace kiv
