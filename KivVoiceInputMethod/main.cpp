// The input-method helper program. It reads no arguments and writes no log.
#include "KivVoiceInputMethod/KivVoiceInputMethodEntry.h"

int main() {
  // First of all: threads started later inherit the signal mask that lets SIGTERM end the loop.
  kiv::MainRunLoop loop;
  return kiv::KivVoiceInputMethodEntry::run(loop, kiv::KivVoiceInputMethodServices::system());
}
