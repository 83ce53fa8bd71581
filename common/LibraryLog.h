#pragma once
// Lines that C libraries write through their log callbacks (the inference libraries and the
// tensor library under them), taken into the logger under the library's own category.
// Warnings and errors are kept; information and debug lines are dropped, so that loading a
// model does not print hundreds of lines. A library may hand one line over in pieces (a piece
// without its line break, then pieces marked as continuing it): each thread's pieces are held
// until the line is complete, and only whole lines are logged.
#include "common/Logger.h"

#include <string>
#include <string_view>

namespace kiv {

enum class LibraryLogLevel { debug, info, warning, error, continuation };

class LibraryLog {
 public:
  // Callbacks keep pointing at it: make it once and keep it for the life of the process.
  explicit LibraryLog(std::string category) : logger_(std::move(category)) {}
  LibraryLog(const LibraryLog&) = delete;
  LibraryLog& operator=(const LibraryLog&) = delete;

  // Safe from any thread.
  void write(LibraryLogLevel level, std::string_view text) const;

  const std::string& category() const { return logger_.category(); }

 private:
  friend struct LibraryLogLine;
  void emit(LibraryLogLevel level, std::string_view line) const;
  Logger logger_;
};

}  // namespace kiv
