#pragma once
// Dictation after dictation on the desktop scene (DictationScene.h), for the long run in bench/
// and its short form among the tests: each one resets the target field, holds right Ctrl while a
// short sentence plays, and times the release until the text is in the field. The program's
// resident memory, open descriptors and threads are read from /proc.
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationScene.h"

#include <dirent.h>

#include <optional>

namespace kiv::testing::desktop {

struct ProcessFigures {
  long residentKiB = 0;
  long anonymousKiB = 0;  // the resident memory no file backs: the heap, stacks, anonymous maps
  int descriptors = 0;
  int threads = 0;
};

// One reading of /proc for `pid`; zeros when the process is gone.
inline ProcessFigures readProcessFigures(pid_t pid) {
  ProcessFigures figures;
  std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) figures.residentKiB = std::stol(line.substr(6));
    if (line.rfind("RssAnon:", 0) == 0) figures.anonymousKiB = std::stol(line.substr(8));
    if (line.rfind("Threads:", 0) == 0) figures.threads = std::stoi(line.substr(8));
  }
  if (DIR* fds = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (const dirent* entry = ::readdir(fds))
      if (entry->d_name[0] != '.') ++figures.descriptors;
    ::closedir(fds);
  }
  return figures;
}

// The figures once the program is idle: the lowest of a few readings, since a dictation's last
// helpers (a capture thread leaving, a pooled worker) end a moment after the text arrived. A
// leak raises the lowest reading too.
inline ProcessFigures settledProcessFigures(pid_t pid) {
  std::this_thread::sleep_for(500ms);
  ProcessFigures lowest = readProcessFigures(pid);
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(100ms);
    const ProcessFigures now = readProcessFigures(pid);
    lowest.residentKiB = std::min(lowest.residentKiB, now.residentKiB);
    lowest.anonymousKiB = std::min(lowest.anonymousKiB, now.anonymousKiB);
    lowest.descriptors = std::min(lowest.descriptors, now.descriptors);
    lowest.threads = std::min(lowest.threads, now.threads);
  }
  return lowest;
}

class DictationSoak {
 public:
  // The scene must be started; the field gets the focus here.
  explicit DictationSoak(DictationScene& scene) : scene_(scene) {
    wav_ = scene_.pulse->speak("Quick brown fox.", "soak.wav");
    scene_.focusField(kField, kBefore, 7);
  }

  static constexpr const char* kField = "textEdit";
  static inline const std::string kBefore = "Notes:  end";
  static inline const std::string kExpected = "Notes: w1000 end";

  // One dictation; the milliseconds from the release until the field showed the expected text,
  // or none when it did not within 60 s (the field then holds something else or nothing new).
  std::optional<double> dictateOnce() {
    TargetWindow& window = *scene_.window;
    // The previous session's last steps (the overlay, the undo record) come after its text.
    std::this_thread::sleep_for(300ms);
    window.setText(kField, kBefore);
    window.select(kField, 7, 0);
    scene_.keyboard->down(XK_Control_R);
    std::this_thread::sleep_for(200ms);
    scene_.pulse->play(wav_);
    std::this_thread::sleep_for(200ms);
    const auto released = scene_.keyboard->up(XK_Control_R);
    const auto deadline = released + 60s;
    while (Clock::now() < deadline) {
      const std::string text = window.state(kField).text;
      if (text == kExpected)
        return std::chrono::duration<double, std::milli>(Clock::now() - released).count();
      if (text != kBefore) break;
      std::this_thread::sleep_for(10ms);
    }
    // Whatever came (or did not), the next dictation starts after this one has ended.
    std::this_thread::sleep_for(1s);
    return std::nullopt;
  }

 private:
  DictationScene& scene_;
  fs::path wav_;
};

}  // namespace kiv::testing::desktop
