#pragma once
// Takes the process's log records for one test (from any thread) and gives the logger its
// default destination back afterwards.
#include "common/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::testing {

class LogRecorder {
 public:
  LogRecorder() {
    Logger::setSink([this](const LogRecord& record) {
      std::lock_guard lock(mutex_);
      records_.push_back(record);
    });
  }
  ~LogRecorder() { Logger::setSink({}); }
  LogRecorder(const LogRecorder&) = delete;

  std::vector<LogRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }

  // What a library's routed log may hold: warnings and errors under its categories, and among
  // them at least one error under `errorCategory`.
  void expectLibraryLinesOnly(std::initializer_list<std::string> categories, const std::string& errorCategory) const {
    const auto all = records();
    for (const LogRecord& record : all) {
      EXPECT_TRUE(record.level == LogLevel::notice || record.level == LogLevel::error) << record.message;
      EXPECT_TRUE(std::find(categories.begin(), categories.end(), record.category) != categories.end())
          << record.category;
    }
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const LogRecord& r) {
      return r.level == LogLevel::error && r.category == errorCategory;
    })) << "no error under " << errorCategory;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

}  // namespace kiv::testing
