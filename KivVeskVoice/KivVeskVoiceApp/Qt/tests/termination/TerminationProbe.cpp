// A program that takes SIGTERM and SIGINT as the application does, for the tests of the
// termination watch. Its first argument says what its main thread does:
//   quits        the signal ends the event loop, and the program returns 0;
//   stuck        once the loop runs, the main thread waits for good on a pipe nobody writes,
//                as it would in an exchange with a program that never answers;
//   writing FILE the signal finds the main thread in a write that takes 1.5 s (FILE, through a
//                temporary name and a rename), after which it waits for good;
//   saving FILE  stuck, with work to do before the end that writes "run N" to FILE at its
//                Nth run.
// It prints "ready" when the loop runs.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/TerminationSignals.h"
#include "common/PrivateFiles.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

[[noreturn]] void waitForGood() {
  int fds[2];
  if (::pipe(fds) == 0) {
    char byte = 0;
    while (::read(fds[0], &byte, 1) >= 0) {
    }
  }
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  kiv::TerminationSignals signals;
  QCoreApplication app(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "quits";
  const std::string file = argc > 2 ? argv[2] : "";
  int runs = 0;
  if (mode == "saving") {
    signals.beforeEnding([&] {
      if (!kiv::writeFileAtomically(file, "run " + std::to_string(++runs))) std::fprintf(stderr, "write failed\n");
    });
  }
  signals.watch([&](int) {
    if (mode == "quits") {
      QCoreApplication::quit();
    } else if (mode == "writing") {
      {
        kiv::FileWriteHold hold;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (!kiv::writeFileAtomically(file, "the whole content")) std::fprintf(stderr, "write failed\n");
      }
      waitForGood();
    }
  });
  QTimer::singleShot(0, [&] {
    std::puts("ready");
    std::fflush(stdout);
    if (mode == "stuck" || mode == "saving") waitForGood();
  });
  const int status = QCoreApplication::exec();
  signals.stopWatching();
  return status;
}
