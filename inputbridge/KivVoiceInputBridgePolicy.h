#pragma once
// Limits shared by both ends of the bridge.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kiv {

struct KivVoiceInputBridgePolicy {
  // Largest frame payload, and so the largest read from the bridge socket.
  static constexpr std::uint32_t maximumFrameBytes = 1048576;
  // Send and receive time-out of every bridge socket call.
  static constexpr std::chrono::duration<double> socketIOTimeout{2.0};
  // Largest finalized text, in UTF-16 code units.
  static constexpr std::size_t maximumTextUTF16Length = 100000;
  // Largest expiresAt - issuedAt.
  static constexpr std::chrono::duration<double> maximumRequestLifetime{30.0};
  // How far issuedAt may lie ahead of the checker's clock.
  static constexpr std::chrono::duration<double> maximumFutureClockSkew{2.0};
  // Capacity of the request gate's replay memory.
  static constexpr std::size_t maximumTrackedRequestIDs = 4096;
  // Longest target bundle identifier, in UTF-8 bytes.
  static constexpr std::size_t maximumTargetBundleIdentifierUTF8Length = 255;
};

}  // namespace kiv
