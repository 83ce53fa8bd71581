#pragma once
// The executor's four read-only back-ends, declared here so that the back-ends and the executor
// meet without either depending on the other. The file search and the song answer only their
// output, which the executor wraps into a result; the weather and knowledge back-ends answer a
// complete result with its lifetime and attribution. Failures are the back-end's own errors;
// a cancellation is the asynchronous shape's own result.
#include "KivVeskVoice/ConductorContracts/ConductorBackendError.h"
#include "KivVeskVoice/ConductorContracts/ConductorQueryResult.h"

#include <expected>

namespace kiv {

// Hands one bounded query to the file manager's search. Synchronous, and it waits for the file
// manager: the executor calls it on a thread of its own, never on the main executor.
class ConductorLocalFileSearching {
 public:
  virtual ~ConductorLocalFileSearching() = default;
  virtual std::expected<LocalFileSearchOutput, ConductorBackendError> searchLocalFiles(std::string_view query) = 0;
};

// Current conditions for a spoken place.
class ConductorWeatherLookingUp {
 public:
  using Completion = ConductorAsyncCompletion<ConductorQueryResult, ConductorBackendError>;
  virtual ~ConductorWeatherLookingUp() = default;
  virtual ConductorCancellationHandle lookup(std::string_view place, Completion completion) = 0;
};

// Listens on explicit request and names the song playing.
class ConductorSongRecognizing {
 public:
  using Completion = ConductorAsyncCompletion<SongRecognitionOutput, ConductorBackendError>;
  virtual ~ConductorSongRecognizing() = default;
  virtual ConductorCancellationHandle identifySong(Completion completion) = 0;
};

// The three online lookups of a web search action.
class ConductorKnowledgeSearching {
 public:
  using Completion = ConductorAsyncCompletion<ConductorQueryResult, ConductorBackendError>;
  virtual ~ConductorKnowledgeSearching() = default;
  virtual ConductorCancellationHandle lookupFact(std::string_view query, Completion completion) = 0;
  virtual ConductorCancellationHandle latestNews(std::string_view query, Completion completion) = 0;
  virtual ConductorCancellationHandle generalWebSearch(std::string_view query, Completion completion) = 0;
};

}  // namespace kiv
