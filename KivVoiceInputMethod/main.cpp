// The input-method helper program. It reads no arguments, and writes no log unless KIVVOICE_LOG
// asks for one.
#include "KivVoiceInputMethod/KivVoiceInputMethodEntry.h"

int main() {
  // Before any thread or descriptor of the helper's own: nothing of the program that started it
  // is kept.
  kiv::KivVoiceInputMethodEntry::leaveWhatWasInherited();
  // First of all: threads started later inherit the signal mask that lets SIGTERM end the loop.
  kiv::MainRunLoop loop;
  return kiv::KivVoiceInputMethodEntry::run(loop, kiv::KivVoiceInputMethodServices::system());
}
