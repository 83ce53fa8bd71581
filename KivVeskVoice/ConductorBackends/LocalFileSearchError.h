#pragma once
// Why a file search was not handed to the file manager. The sentences are shown as they stand,
// never looked up in a translation table.
#include <string>

namespace kiv {

enum class LocalFileSearchError {
  invalidQuery,
  finderRejectedQuery,
  // The file manager was asked but did not answer within the wait: it may be stopped, or still
  // starting, and may yet show the search.
  fileManagerDidNotAnswer,
};

std::string errorDescription(LocalFileSearchError error);

}  // namespace kiv
