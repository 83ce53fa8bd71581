#pragma once
// The one QApplication of a shell test program, offscreen, with the XDG folders pointed at a
// private temporary folder so that nothing a test does reaches the user's files.
#include <QApplication>

#include <chrono>
#include <functional>

namespace kiv::testing {

QApplication& offscreenApplication();

// Processes Qt events until `done` holds or `limit` of real time passes; returns `done()`.
bool processEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// Runs the pending events, deferred deletions included.
void flushEvents();

}  // namespace kiv::testing
