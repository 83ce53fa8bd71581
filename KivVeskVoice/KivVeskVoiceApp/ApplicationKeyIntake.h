#pragma once
// The keys that reached the one-instance channel, taken in the order they came. A key is
// applied only while its sender still waits for it and gives the go-ahead; one whose sender has
// gone, that is older than the sender's patience or that the relay finds out of order is
// dropped, logged, and (where the sender still listens) answered with the reason.
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationInstanceChannel.h"
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeyCommand.h"

namespace kiv {

void takeKeyRequests(ApplicationInstanceChannel::Requests& requests, ApplicationKeyRelay& relay,
                     VoiceAppControlling& controller);

}  // namespace kiv
