#pragma once
// The programs' one rule for what they write on standard error: errors only, unless the
// KIVVOICE_LOG variable asks for more (notice, info, debug).
#include <string_view>

namespace kiv {

// Sets the logger's standard-error level as KIVVOICE_LOG asks. An unknown name is said on
// standard error, as `program`, and reads as error. Whether the variable asked at all: a helper
// writes nothing unless asked.
bool useStandardErrorLevelAsked(std::string_view program);

}  // namespace kiv
