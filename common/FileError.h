#pragma once
// A failed file-system operation: the system's error code and the step that failed. Its
// description is the system's own text for the code, which callers show as the platform's
// description of the error.
#include <cerrno>
#include <string>
#include <system_error>

namespace kiv {

struct FileError {
  std::error_code code;
  std::string operation;  // "open", "write", "rename", ... for the log

  static FileError fromErrno(std::string operation, int error = errno) {
    return FileError{std::error_code(error, std::generic_category()), std::move(operation)};
  }
  static FileError cancelled() {
    return FileError{std::make_error_code(std::errc::operation_canceled), "cancel"};
  }
  bool isCancelled() const { return code == std::errc::operation_canceled; }
  // The volume is full, or the user's quota on it is used up: what the user fixes by freeing space.
  bool isDiskFull() const { return code.value() == ENOSPC || code.value() == EDQUOT; }
  std::string description() const { return code.message(); }
  bool operator==(const FileError&) const = default;
};

}  // namespace kiv
