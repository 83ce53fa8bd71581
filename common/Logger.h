#pragma once
// The system log: every line carries the subsystem "com.kivvoice.app" and the component's
// category, and its message is a short key=value line ("stage=insert elapsed_ms=12.5").
// Messages hold public values only: never transcript, inserted or selected text, and never a
// secret. Control characters in a message are escaped so one call is always one line.
#include <cstdarg>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

enum class LogLevel { debug, info, notice, error };

struct LogRecord {
  LogLevel level;
  std::string category;
  std::string message;
  bool operator==(const LogRecord&) const = default;
};

std::string_view logLevelName(LogLevel level);
// The level a name gives ("debug", "info", "notice", "error"); none for anything else.
std::optional<LogLevel> logLevelNamed(std::string_view name);

class Logger {
 public:
  static constexpr std::string_view subsystem = "com.kivvoice.app";

  explicit Logger(std::string category) : category_(std::move(category)) {}
  const std::string& category() const { return category_; }

  // printf-style formats, checked by the compiler.
  void debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // The log's default level.
  void notice(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  // Where every record of the process goes; safe from any thread. Without a sink of its own
  // the process writes each record as one line to standard error. An empty sink restores that.
  using Sink = std::function<void(const LogRecord&)>;
  static void setSink(Sink sink);
  // The least level written to standard error when no sink is set (all levels until set). A
  // program lowers its terminal output with it; a sink still gets every record.
  static void setStandardErrorLevel(LogLevel level);

 private:
  void write(LogLevel level, const char* format, std::va_list args) const;
  std::string category_;
};

}  // namespace kiv
