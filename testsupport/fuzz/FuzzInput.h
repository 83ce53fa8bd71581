#pragma once
// What the fuzz targets share: the input as text, a spoken command cut to the program's bound,
// and the slow-input check. KIV_FUZZ_SLOW_MS (unset by default) names the most milliseconds one
// input may take; a slower one aborts, so that libFuzzer keeps it as a finding.
#include "common/TextUnits.h"

#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::fuzz {

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Transcripts reach the parsers as repaired UTF-8; longer ones than `limit` scalars are never
// passed on, so they are not inputs here.
inline std::optional<std::string> spokenText(std::string_view input, std::size_t limit) {
  std::string text = sanitizeUtf8(input);
  if (scalarCount(text) > limit) return std::nullopt;
  return text;
}

// Runs `read` and, when KIV_FUZZ_SLOW_MS is set and it took longer, runs it once more: only an
// input slow both times is a finding, so that a first use of a library's data is not taken for
// a slow input.
template <class Read>
void readWithinTime(Read&& read) {
  static const long limit = [] {
    const char* value = std::getenv("KIV_FUZZ_SLOW_MS");
    return value ? std::atol(value) : 0L;
  }();
  // The processor time of this thread, not the wall clock: a long run is nice'd on a shared
  // machine, and time spent waiting for a processor is not the input's.
  const auto cpuNow = [] {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  };
  const auto timed = [&] {
    const auto start = cpuNow();
    read();
    return std::chrono::duration_cast<std::chrono::milliseconds>(cpuNow() - start).count();
  };
  const auto first = timed();
  if (limit <= 0 || first <= limit) return;
  const auto second = timed();
  if (second <= limit) return;
  std::fprintf(stderr, "slow input: %lld ms, then %lld ms (limit %ld ms)\n", static_cast<long long>(first),
               static_cast<long long>(second), limit);
  std::abort();
}

}  // namespace kiv::fuzz

namespace kiv::fuzz {

// Takes typed values from the front of the input, for readers of structured answers: a missing
// byte reads as zero, so every input gives a value.
class ByteReader {
 public:
  explicit ByteReader(std::string_view input) : rest_(input) {}

  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }
  bool flag() { return (byte() & 1) != 0; }
  // Any bit pattern, NaN and infinities included.
  double number() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
    double value;
    static_assert(sizeof value == sizeof bits);
    __builtin_memcpy(&value, &bits, sizeof value);
    return value;
  }
  // The bytes up to the next NUL (or the end), repaired as the platform layer hands texts on.
  std::string text() {
    const auto end = rest_.find('\0');
    std::string value = sanitizeUtf8(rest_.substr(0, end));
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return value;
  }
  std::optional<std::string> optionalText() {
    if (!flag()) return std::nullopt;
    return text();
  }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace kiv::fuzz
