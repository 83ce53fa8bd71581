#pragma once
// What the user has granted for one system permission (microphone, speech recognition,
// Accessibility, Input Monitoring). Not stored; refreshed from the system.
namespace kiv {

enum class VoicePermissionState { notDetermined, denied, authorized };

}  // namespace kiv
