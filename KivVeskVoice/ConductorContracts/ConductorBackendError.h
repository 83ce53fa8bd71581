#pragma once
// Any failure of a back-end, kept with its own type. The read-only back-ends report their own
// error enumerations, which live above this library; the executor asks for them by type to
// choose a receipt's outcome (a denied microphone is blocked, a time-out timed out, the rest
// failed). A cancellation is never one of these: it is the asynchronous shape's own result.
#include "KivVeskVoice/ConductorContracts/ConductorAsync.h"

#include <any>
#include <concepts>
#include <type_traits>

namespace kiv {

class ConductorBackendError {
 public:
  template <class E>
    requires(!std::same_as<std::decay_t<E>, ConductorBackendError> &&
             !std::same_as<std::decay_t<E>, ConductorCancelled> && std::copyable<std::decay_t<E>> &&
             std::equality_comparable<std::decay_t<E>>)
  ConductorBackendError(E error)  // NOLINT: any error converts, as a thrown error would
      : value_(std::decay_t<E>(std::move(error))), equal_(&equalAs<std::decay_t<E>>) {}

  // The error as `E`, or null when it is of another type.
  template <class E>
  const E* as() const {
    return std::any_cast<E>(&value_);
  }
  template <class E>
  bool is(const E& error) const {
    const E* mine = as<E>();
    return mine && *mine == error;
  }

  // Equal when of one type and equal as that type. A template, so that it is never a candidate
  // for values that would first have to convert: a result or a container holding this error
  // would otherwise make its own comparison depend on itself.
  template <std::same_as<ConductorBackendError> Self>
  friend bool operator==(const Self& a, const Self& b) {
    return a.value_.type() == b.value_.type() && a.equal_(a.value_, b.value_);
  }

 private:
  template <class E>
  static bool equalAs(const std::any& a, const std::any& b) {
    return *std::any_cast<E>(&a) == *std::any_cast<E>(&b);
  }
  std::any value_;
  bool (*equal_)(const std::any&, const std::any&);
};

}  // namespace kiv
