#pragma once
// Points in time of the action model: milliseconds since 1970-01-01 00:00:00 UTC held as a
// double, so that sub-millisecond instants survive and the digest writes exactly the value held.
// The library never reads a clock; every caller passes the instant it means.
#include "common/WallClockMilliseconds.h"

#include <chrono>
#include <cmath>

namespace kiv {

using ConductorMilliseconds = std::chrono::duration<double, std::milli>;
using ConductorDate = WallClockMilliseconds;

constexpr ConductorDate conductorDate(double millisecondsSince1970) {
  return ConductorDate(ConductorMilliseconds(millisecondsSince1970));
}

constexpr ConductorDate addingSeconds(ConductorDate date, double seconds) {
  return date + ConductorMilliseconds(seconds * 1000.0);
}

// Seconds from `from` to `to`.
constexpr double secondsBetween(ConductorDate from, ConductorDate to) {
  return (millisecondsSince1970(to) - millisecondsSince1970(from)) / 1000.0;
}

inline bool isFinite(ConductorDate date) { return std::isfinite(millisecondsSince1970(date)); }

// Strict expiry: an instant equal to the expiry has expired, and so has every instant that
// cannot be ordered against it (a NaN on either side never counts as "still valid").
constexpr bool isStrictlyBefore(ConductorDate now, ConductorDate expiry) { return now < expiry; }

}  // namespace kiv
