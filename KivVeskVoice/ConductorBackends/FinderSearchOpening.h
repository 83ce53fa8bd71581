#pragma once
// Asks the file manager to open its own search window for one text. Only whether it took the
// request comes back: the hits stay in the file manager.
#include "platform/Workspace.h"

#include <string>

namespace kiv {

class FinderSearchOpening {
 public:
  virtual ~FinderSearchOpening() = default;
  // Whether the system accepted the request to show search results, refused it, or did not
  // answer in time. May wait for the file manager: called off the main thread.
  virtual FileSearchAnswer showSearchResults(const std::string& queryString) = 0;
};

}  // namespace kiv
