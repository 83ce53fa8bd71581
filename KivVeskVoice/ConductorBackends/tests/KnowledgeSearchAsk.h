#pragma once
// Runs one knowledge lookup to its end on a manual executor and answers its outcome; a lookup
// that never answers fails the test and reads as cancelled.
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchService.h"
#include "common/ManualExecutor.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace kiv::testing {

using KnowledgeOutcome = ConductorAsyncResult<ConductorQueryResult, ConductorBackendError>;
using KnowledgeLookup = ConductorCancellationHandle (KnowledgeSearchService::*)(std::string_view,
                                                                                 KnowledgeSearchService::Completion);

inline KnowledgeOutcome askKnowledge(KnowledgeSearchService& service, KnowledgeLookup lookup, ManualExecutor& main,
                                     const std::string& query) {
  std::optional<KnowledgeOutcome> outcome;
  (service.*lookup)(query, [&](KnowledgeOutcome result) { outcome = std::move(result); });
  EXPECT_TRUE(testsupport::pumpUntil(main, [&] { return outcome.has_value(); }, std::chrono::seconds(20)));
  return outcome.value_or(KnowledgeOutcome::cancelled());
}

inline const KnowledgeSearchOutput& knowledgeOutput(const KnowledgeOutcome& outcome) {
  return std::get<KnowledgeSearchOutput>(outcome.value().output.value);
}

}  // namespace kiv::testing
