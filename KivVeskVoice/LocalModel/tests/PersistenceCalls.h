#pragma once
// The chat history's calls made from a test: each waits in real time for its completion on the
// test's main executor.
#include "KivVeskVoice/LocalModel/VoiceConversationPersisting.h"
#include "common/ManualExecutor.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>

#include <optional>

namespace kiv::testing {

inline VoiceConversationPersisting::LoadResult loadNow(ManualExecutor& main, VoiceConversationPersisting& persistence) {
  std::optional<VoiceConversationPersisting::LoadResult> result;
  persistence.load([&](VoiceConversationPersisting::LoadResult r) { result = std::move(r); });
  EXPECT_TRUE(testsupport::pumpUntil(main, [&] { return result.has_value(); }, std::chrono::seconds(60)));
  return result.value_or(std::unexpected(VoiceConversationError::inputTooLong));
}

inline VoiceConversationPersisting::SaveResult saveNow(ManualExecutor& main, VoiceConversationPersisting& persistence,
                                                       VoiceConversationArchive archive) {
  std::optional<VoiceConversationPersisting::SaveResult> result;
  persistence.save(std::move(archive), [&](VoiceConversationPersisting::SaveResult r) { result = r; });
  EXPECT_TRUE(testsupport::pumpUntil(main, [&] { return result.has_value(); }, std::chrono::seconds(60)));
  return result.value_or(std::unexpected(VoiceConversationError::inputTooLong));
}

}  // namespace kiv::testing
