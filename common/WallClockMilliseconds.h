#pragma once
// An instant on the wall clock as milliseconds since 1970-01-01 00:00:00 UTC, held in a double:
// the form both the bridge's wire and the action model's digest carry. Defined once here, since
// both libraries' date types are this one type.
#include <chrono>

namespace kiv {

using WallClockMilliseconds = std::chrono::sys_time<std::chrono::duration<double, std::milli>>;

constexpr double millisecondsSince1970(WallClockMilliseconds date) { return date.time_since_epoch().count(); }

}  // namespace kiv
