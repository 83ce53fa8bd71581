#include "common/Logger.h"

#include "common/tests/GermanLocale.h"
#include "common/tests/StandardErrorCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv {
namespace {

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Logger::setSink([this](const LogRecord& r) { records.push_back(r); });
  }
  void TearDown() override { Logger::setSink({}); }
  std::vector<LogRecord> records;
};

TEST_F(LoggerTest, WritesKeyValueLinesUnderItsCategory) {
  Logger log("WhisperCapture");
  log.info("sample_count=%ld duration_ms=%.*f classification=%s", 2880L, 1, 180.0, "no_speech");
  log.error("stage=%s", "insert");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], (LogRecord{LogLevel::info, "WhisperCapture",
                                   "sample_count=2880 duration_ms=180.0 classification=no_speech"}));
  EXPECT_EQ(records[1].level, LogLevel::error);
  EXPECT_EQ(Logger::subsystem, "com.kivvoice.app");
}

TEST_F(LoggerTest, OneCallIsAlwaysOneBoundedLineOfValidText) {
  Logger log("Latency");
  log.notice("reason=%s", "a\nforged=line\r\x01\xff");
  log.debug("value=%s", std::string(5000, 'x').c_str());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "reason=a\\nforged=line\\r\\x01\xEF\xBF\xBD");
  EXPECT_EQ(records[1].message.size(), 1024u);
}

TEST_F(LoggerTest, NumbersAreWrittenTheSameUnderEveryProcessLocale) {
  kiv::testing::GermanLocale german;
  if (!german.active()) GTEST_SKIP() << german.unavailableMessage();
  Logger("Latency").notice("elapsed_ms=%.1f ratio=%g", 1.2, 0.25);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "elapsed_ms=1.2 ratio=0.25");
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

TEST(LoggerStandardError, WritesOnlyFromItsLevelUpWhileASinkStillGetsEverything) {
  const Logger log("Application");
  {
    Logger::setStandardErrorLevel(LogLevel::error);
    testing::StandardErrorCapture capture;
    log.info("event=start");
    log.notice("event=ready");
    log.error("event=failed");
    const auto text = capture.text();
    EXPECT_EQ(text, "com.kivvoice.app[Application] error: event=failed\n");
  }
  std::vector<LogRecord> records;
  Logger::setSink([&](const LogRecord& record) { records.push_back(record); });
  log.debug("event=traced");
  Logger::setSink({});
  Logger::setStandardErrorLevel(LogLevel::debug);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, LogLevel::debug);

  for (auto level : {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error}) {
    EXPECT_EQ(logLevelNamed(logLevelName(level)), level);
  }
  EXPECT_EQ(logLevelNamed("warning"), std::nullopt);
  EXPECT_EQ(logLevelNamed(""), std::nullopt);
}

}  // namespace
}  // namespace kiv
