#include "common/Logger.h"
#include "common/StandardErrorLevel.h"

#include "common/CLocale.h"
#include "common/TextUnits.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace kiv {

namespace {

constexpr std::size_t kMaxMessageScalars = 1024;

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
Logger::Sink& currentSink() {
  static Logger::Sink sink;
  return sink;
}

std::string formatMessage(const char* format, std::va_list args) {
  const CLocaleScope numbers;  // "elapsed_ms=1.2" under every process locale
  std::va_list copy;
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed < 0) return "log_format_error=1";
  std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  return std::string(buffer.data(), static_cast<std::size_t>(needed));
}

// One record is one line of valid UTF-8 of bounded length.
std::string oneLine(std::string_view raw) {
  std::string clean = sanitizeUtf8(raw);
  std::string_view text = prefixScalars(clean, kMaxMessageScalars);
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string_view logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
  }
  return "notice";
}

std::optional<LogLevel> logLevelNamed(std::string_view name) {
  for (auto level : {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error}) {
    if (logLevelName(level) == name) return level;
  }
  return std::nullopt;
}

namespace {
std::atomic<int> standardErrorLevel{static_cast<int>(LogLevel::debug)};
}  // namespace

void Logger::setStandardErrorLevel(LogLevel level) { standardErrorLevel = static_cast<int>(level); }

bool useStandardErrorLevelAsked(std::string_view program) {
  const char* asked = std::getenv("KIVVOICE_LOG");
  const bool isAsked = asked && *asked;
  auto level = isAsked ? logLevelNamed(asked) : std::optional<LogLevel>(LogLevel::error);
  if (!level) {
    std::fprintf(stderr, "%.*s: KIVVOICE_LOG=%s is not one of error, notice, info, debug; using error.\n",
                 static_cast<int>(program.size()), program.data(), asked);
    level = LogLevel::error;
  }
  Logger::setStandardErrorLevel(*level);
  return isAsked;
}

void Logger::setSink(Sink sink) {
  std::lock_guard lock(sinkMutex());
  currentSink() = std::move(sink);
}

void Logger::write(LogLevel level, const char* format, std::va_list args) const {
  LogRecord record{level, category_, oneLine(formatMessage(format, args))};
  std::lock_guard lock(sinkMutex());
  if (currentSink()) {
    currentSink()(record);
    return;
  }
  if (static_cast<int>(level) < standardErrorLevel.load()) return;
  std::fprintf(stderr, "%.*s[%s] %.*s: %s\n", static_cast<int>(subsystem.size()), subsystem.data(),
               record.category.c_str(), static_cast<int>(logLevelName(level).size()),
               logLevelName(level).data(), record.message.c_str());
}

#define KIV_LOGGER_LEVEL(name)                              \
  void Logger::name(const char* format, ...) const {        \
    std::va_list args;                                      \
    va_start(args, format);                                 \
    write(LogLevel::name, format, args);                    \
    va_end(args);                                           \
  }
KIV_LOGGER_LEVEL(debug)
KIV_LOGGER_LEVEL(info)
KIV_LOGGER_LEVEL(notice)
KIV_LOGGER_LEVEL(error)
#undef KIV_LOGGER_LEVEL

}  // namespace kiv
