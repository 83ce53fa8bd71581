#pragma once
// The timing mode of the real-application scenes (scripts/application-matrix.sh --timing N), for
// the X11 matrix and the Wayland scene alike: the same dictation again and again, each release to
// the text split by the program's own latency lines into the capture's tail (release until the
// audio went to recognition), recognition, the text path (cleanup, rules, safety), the main
// thread's queue before the insertion began, and the insertion (the route's own work, up to its
// last check). One line per part: "matrix-timing|application|part|p50|p95|runs".
#include "KivVeskVoice/KivVeskVoiceApp/tests/desktop/DictationScene.h"
#include "bench/Percentile.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv::testing::desktop {

class DictationTiming {
 public:
  // The dictations KIV_MATRIX_TIMING_RUNS asks for; 0 (the mode is off) otherwise.
  static int runs() {
    const char* runs = std::getenv("KIV_MATRIX_TIMING_RUNS");
    return runs ? std::max(0, std::atoi(runs)) : 0;
  }

  // `handover`, when given, is the line the program logs as it takes the key's release where that
  // comes after the release itself (a desktop binding starts the key sender, which hands the key
  // over): its time is the part "key_handover", and the program's latency lines,
  // which count from that moment, are moved to count from the release.
  explicit DictationTiming(std::string application, std::optional<std::string> handover = std::nullopt)
      : application_(std::move(application)) {
    marks_.push_back({"capture_tail", "classification=inference_started"});
    if (handover) marks_.push_back({kHandover, *handover});
  }

  // One dictation: `dictate` holds the key while the speech plays and returns the moment the key
  // came up; `arrived` says whether the text has reached the field. Looked at every 5 ms.
  // `titleShown`, when given, says whether a page shows the text in its title too (after the
  // page's script and the browser passed it on); its time is the part "release_to_title".
  void time(const Program& app, const std::function<Clock::time_point()>& dictate,
            const std::function<bool()>& arrived, const std::function<bool()>& titleShown = {}) {
    std::vector<std::size_t> seen;
    const std::string had = app.log();
    for (const auto& mark : marks_) seen.push_back(occurrences(had, mark.line));
    const std::size_t logFrom = had.size();
    const Clock::time_point released = dictate();
    std::map<std::string, double> marked;
    bool there = false;
    std::optional<double> total, title;
    auto waiting = [&] { return !there || (titleShown && !title); };
    while (waiting() && Clock::now() - released < 90s) {
      if (marked.size() < marks_.size()) {
        const std::string log = app.log();
        for (std::size_t i = 0; i < marks_.size(); ++i) {
          if (!marked.contains(marks_[i].part) && occurrences(log, marks_[i].line) > seen[i])
            marked[marks_[i].part] = millisecondsSince(released);
        }
      }
      if (!there && arrived()) {
        there = true;
        total = millisecondsSince(released);
      }
      if (titleShown && !title && titleShown()) title = millisecondsSince(released);
      if (waiting()) std::this_thread::sleep_for(5ms);
    }
    waitUntil([&] { return stage(app.log(), logFrom, "insertion").has_value(); }, 10s);
    const std::string log = app.log();
    const auto speechFinal = stage(log, logFrom, "speech_final");
    const auto textReady = stage(log, logFrom, "text_ready");
    const auto insertion = stage(log, logFrom, "insertion");
    const auto inserted = stage(log, logFrom, "release_to_inserted");
    if (!there || marked.size() < marks_.size() || !speechFinal || !textReady || !insertion || !inserted) {
      ++missed_;
      return;
    }
    for (const auto& [part, ms] : marked) parts_[part].push_back(ms);
    parts_["release_to_text"].push_back(*total);
    if (title) parts_["release_to_title"].push_back(*title);
    // The program's lines count from the moment it took the release.
    const double taken = marked.contains(kHandover) ? marked[kHandover] : 0;
    parts_["recognition"].push_back(*speechFinal + taken - marked["capture_tail"]);
    parts_["text_path"].push_back(*textReady - *speechFinal);
    // From the text being ready until the insertion began: the main thread's queue.
    parts_["queue"].push_back(*inserted - *insertion - *textReady);
    // The route's own work, up to its last check (the text shows before the read-back ends).
    parts_["insertion"].push_back(*insertion);
  }

  // How many times `part` is in `text`.
  static std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
  }

  // Prints the lines and returns the runs that missed (no text, or a latency line missing).
  int report() const {
    for (const auto& [part, values] : parts_) {
      std::printf("matrix-timing|%s|%s|%.0f|%.0f|%zu\n", application_.c_str(), part.c_str(),
                  bench::percentile(values, 0.5), bench::percentile(values, 0.95), values.size());
    }
    std::printf("matrix-timing|%s|missed|%d|%d|%d\n", application_.c_str(), missed_, missed_, runs());
    std::fflush(stdout);
    return missed_;
  }

 private:
  // A part measured from the release until `line` first appears in the program's log.
  struct Mark {
    std::string part;
    std::string line;
  };
  static constexpr const char* kHandover = "key_handover";

  static double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }

  // The last value of a latency line in the log after `from`.
  static std::optional<double> stage(const std::string& log, std::size_t from, const std::string& name) {
    const std::string key = "stage=" + name + " elapsed_ms=";
    const auto at = log.rfind(key);
    if (at == std::string::npos || at < from) return std::nullopt;
    return std::strtod(log.c_str() + at + key.size(), nullptr);
  }

  std::string application_;
  std::vector<Mark> marks_;
  std::map<std::string, std::vector<double>> parts_;
  int missed_ = 0;
};

}  // namespace kiv::testing::desktop
