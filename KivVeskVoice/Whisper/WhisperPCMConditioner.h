#pragma once
// Prepares a recording for the decoder: removes the DC offset and raises the level towards
// 0.06 RMS, by at most 6 times, never lowering it except to keep every sample within ±0.95.
#include <vector>

namespace kiv::WhisperPCMConditioner {

std::vector<float> condition(std::vector<float> samples);

}  // namespace kiv::WhisperPCMConditioner
