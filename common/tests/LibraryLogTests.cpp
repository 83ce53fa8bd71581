#include "common/LibraryLog.h"

#include "common/tests/LogRecorder.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kiv {
namespace {

class LibraryLogTest : public ::testing::Test {
 protected:
  kiv::testing::LogRecorder log;
};

using L = LibraryLogLevel;

TEST_F(LibraryLogTest, KeepsWholeWarningAndErrorLinesUnderTheLibrarysCategory) {
  const LibraryLog whisper("whisper.cpp");
  whisper.write(L::info, "whisper_init_from_file: loading model\n");
  whisper.write(L::debug, "tensor 12 of 40\n");
  whisper.write(L::warning, "flash attention not supported, ");
  whisper.write(L::continuation, "disabled\n");
  whisper.write(L::info, "progress ");
  whisper.write(L::continuation, ".");
  whisper.write(L::continuation, ".\n");
  whisper.write(L::error, "failed to open model\nsecond line\n");
  // A piece without its line break is logged once the next line starts.
  whisper.write(L::warning, "no line break");
  whisper.write(L::info, "done\n");

  const std::vector<LogRecord> expected = {
      {LogLevel::notice, "whisper.cpp", "library_level=warning text=flash attention not supported, disabled"},
      {LogLevel::error, "whisper.cpp", "library_level=error text=failed to open model"},
      {LogLevel::error, "whisper.cpp", "library_level=error text=second line"},
      {LogLevel::notice, "whisper.cpp", "library_level=warning text=no line break"},
  };
  EXPECT_EQ(log.records(), expected);
}

TEST_F(LibraryLogTest, PiecesOfTwoLibrariesOrTwoThreadsDoNotMix) {
  const LibraryLog llama("llama.cpp"), ggml("ggml");
  llama.write(L::warning, "half of a llama line");
  ggml.write(L::continuation, " is not continued by ggml\n");  // another library: its own line
  std::thread([&] { llama.write(L::continuation, "from another thread\n"); }).join();
  auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (LogRecord{LogLevel::notice, "llama.cpp", "library_level=warning text=half of a llama line"}));

  // A line that never ends is cut rather than held forever.
  llama.write(L::error, std::string(5000, 'x'));
  records = log.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].category, "llama.cpp");
}

}  // namespace
}  // namespace kiv
