// Feeds a spoken command of at most 512 scalars to the read-query parser, as the Conductor asks
// it with every transcript that is no calendar write.
#include "conductorcore/ConductorReadQueryIntentParser.h"
#include "testsupport/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto transcript = kiv::fuzz::spokenText(kiv::fuzz::bytes(data, size), 512);
  if (!transcript) return 0;
  kiv::fuzz::readWithinTime([&] { (void)kiv::ConductorReadQueryIntentParser::parse(*transcript); });
  return 0;
}
