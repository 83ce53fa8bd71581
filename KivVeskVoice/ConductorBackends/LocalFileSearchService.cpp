#include "KivVeskVoice/ConductorBackends/LocalFileSearchService.h"

#include "KivVeskVoice/ConductorContracts/ConductorQueryInput.h"

namespace kiv {
namespace {

class WorkspaceFinderSearchOpener final : public FinderSearchOpening {
 public:
  explicit WorkspaceFinderSearchOpener(std::shared_ptr<Workspace> workspace) : workspace_(std::move(workspace)) {}
  FileSearchAnswer showSearchResults(const std::string& queryString) override {
    return workspace_->showSearchResults(queryString);
  }

 private:
  std::shared_ptr<Workspace> workspace_;
};

}  // namespace

LocalFileSearchService::LocalFileSearchService(std::shared_ptr<FinderSearchOpening> opener)
    : opener_(std::move(opener)) {}

LocalFileSearchService::LocalFileSearchService(std::shared_ptr<Workspace> workspace)
    : opener_(std::make_shared<WorkspaceFinderSearchOpener>(std::move(workspace))) {}

std::expected<LocalFileSearchOutput, ConductorBackendError> LocalFileSearchService::searchLocalFiles(
    std::string_view query) {
  auto normalized = ConductorQueryInput::normalized(query, maximumQueryScalars);
  if (!normalized) return std::unexpected(LocalFileSearchError::invalidQuery);
  switch (opener_->showSearchResults(*normalized)) {
    case FileSearchAnswer::accepted: break;
    case FileSearchAnswer::refused: return std::unexpected(LocalFileSearchError::finderRejectedQuery);
    case FileSearchAnswer::noAnswer: return std::unexpected(LocalFileSearchError::fileManagerDidNotAnswer);
  }
  return LocalFileSearchOutput{std::move(*normalized), true};
}

}  // namespace kiv
