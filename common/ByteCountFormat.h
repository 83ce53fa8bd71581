#pragma once
// Byte counts as a file browser shows them: decimal units (1 KB is 1000 bytes), whole bytes
// and kilobytes, one fraction digit for megabytes and two from gigabytes on, trailing zeros
// dropped ("57.4 MB", "1.5 GB", "805 bytes", "Zero KB"). A value that rounds up to 1000 of
// one unit is shown in the next ("1 MB", not "1000 KB").
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

std::string formatByteCount(std::int64_t bytes, std::string_view decimalSeparator = ".");

}  // namespace kiv
