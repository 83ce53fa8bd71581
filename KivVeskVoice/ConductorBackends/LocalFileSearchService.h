#pragma once
// The file search action: one bounded query text handed to the file manager's search window.
// The service never reads the file system and never sees the hits. Synchronous: it waits for
// the file manager, so the action executor calls it on a thread of its own.
#include "KivVeskVoice/ConductorBackends/FinderSearchOpening.h"
#include "KivVeskVoice/ConductorBackends/LocalFileSearchError.h"
#include "KivVeskVoice/ConductorContracts/ConductorQueryBackends.h"
#include "platform/Workspace.h"

#include <memory>

namespace kiv {

class LocalFileSearchService final : public ConductorLocalFileSearching {
 public:
  static constexpr std::int64_t maximumQueryScalars = 160;

  explicit LocalFileSearchService(std::shared_ptr<FinderSearchOpening> opener);
  // Over the workspace's own search request.
  explicit LocalFileSearchService(std::shared_ptr<Workspace> workspace);

  // The query trimmed, then refused (never cut) when empty, over 160 Unicode scalars or holding
  // a control or format character: `invalidQuery`, and the file manager is not asked. A refusal
  // by the file manager is `finderRejectedQuery`; no answer within the wait is
  // `fileManagerDidNotAnswer`. Fails only with LocalFileSearchError.
  std::expected<LocalFileSearchOutput, ConductorBackendError> searchLocalFiles(std::string_view query) override;

 private:
  std::shared_ptr<FinderSearchOpening> opener_;
};

}  // namespace kiv
