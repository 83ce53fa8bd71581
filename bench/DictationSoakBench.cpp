// The soak: 1,000 dictations in a row with the real program on the desktop scene (the program
// starts its own desktop, sound server, target window and program). Every 100 dictations it
// prints the program's resident and anonymous memory, open descriptors and threads (settled, see
// DictationSoak.h) and the median release-to-text time of those 100, and at the end the growth
// from the first 100 to the last. Not a test: it runs about an hour. Arguments: the number of
// dictations (1000) and how often to report (100).
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationSoak.h"

#include "bench/Percentile.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  using namespace kiv::testing::desktop;
  const int total = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int every = argc > 2 ? std::atoi(argv[2]) : 100;
  if (total <= 0 || every <= 0) {
    std::fprintf(stderr, "usage: %s [dictations] [report every]\n", argv[0]);
    return 2;
  }
  try {
    DictationScene scene;
    scene.start();
    DictationSoak soak(scene);
    const pid_t pid = scene.app->pid();

    const ProcessFigures started = settledProcessFigures(pid);
    std::printf("| dictations | resident MiB | anonymous MiB | descriptors | threads | release->text p50 ms | missed |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    std::printf("| 0 | %.1f | %.1f | %d | %d | | |\n", started.residentKiB / 1024.0, started.anonymousKiB / 1024.0,
                started.descriptors, started.threads);
    std::fflush(stdout);

    std::vector<double> block;
    int missed = 0, missedTotal = 0;
    ProcessFigures first, last;
    for (int run = 1; run <= total; ++run) {
      if (auto ms = soak.dictateOnce()) {
        block.push_back(*ms);
      } else {
        ++missed;
      }
      if (run % every == 0 || run == total) {
        last = settledProcessFigures(pid);
        if (run == every) first = last;
        std::printf("| %d | %.1f | %.1f | %d | %d | %.0f | %d |\n", run, last.residentKiB / 1024.0,
                    last.anonymousKiB / 1024.0, last.descriptors, last.threads, kiv::bench::percentile(block, 0.5),
                    missed);
        std::fflush(stdout);
        missedTotal += missed;
        block.clear();
        missed = 0;
        if (!scene.app->running()) {
          std::fprintf(stderr, "the program ended:\n%s\n", scene.app->log().c_str());
          return 1;
        }
      }
    }
    std::printf(
        "\ngrowth from dictation %d to %d: resident %+.1f MiB, anonymous %+.1f MiB, descriptors %+d, threads %+d; "
        "missed %d\n",
        every, total, (last.residentKiB - first.residentKiB) / 1024.0, (last.anonymousKiB - first.anonymousKiB) / 1024.0,
        last.descriptors - first.descriptors, last.threads - first.threads, missedTotal);
    const int status = scene.app->stop();
    std::printf("program ended with status %d\n", status);
    return missedTotal == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "the scene could not be had: %s\n", error.what());
    return 1;
  }
}
