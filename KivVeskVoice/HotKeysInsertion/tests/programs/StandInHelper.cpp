// Stands in for a running input-method helper in the installation tests: laid out as the
// helper's executable, it waits until it is told to end. With "--ignore-term" it stays on
// SIGTERM too, as a helper that does not quit when asked.
#include <csignal>
#include <cstring>

#include <unistd.h>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--ignore-term") == 0) std::signal(SIGTERM, SIG_IGN);
  for (;;) ::pause();
}
