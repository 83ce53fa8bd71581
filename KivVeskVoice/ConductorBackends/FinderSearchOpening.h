#pragma once
// Asks the file manager to open its own search window for one text. Only whether it took the
// request comes back: the hits stay in the file manager.
#include <string>

namespace kiv {

class FinderSearchOpening {
 public:
  virtual ~FinderSearchOpening() = default;
  // True when the system accepted the request to show search results.
  virtual bool showSearchResults(const std::string& queryString) = 0;
};

}  // namespace kiv
