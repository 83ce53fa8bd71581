#pragma once
// Dates sent by the online services in one fixed text form, read in UTC under the POSIX English
// locale whatever the process locale is. The whole text must match the ICU date pattern, with
// no leniency: anything else reads as nothing.
#include "conductorcore/ConductorDate.h"

#include <optional>
#include <string_view>

namespace kiv {

std::optional<ConductorDate> readFixedFormatDate(std::string_view text, std::string_view pattern);

}  // namespace kiv
