#include "platform/linux/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>

namespace kiv {

namespace {

// Xlib reports protocol errors through one process-wide handler. Ours records the first error
// of a trapped request series on our own connections and leaves other connections' errors to
// the handler that was there before.
std::mutex gErrorMutex;
std::map<Display*, int>* gTrappedErrors = nullptr;
XErrorHandler gPreviousErrorHandler = nullptr;
XIOErrorHandler gPreviousIOErrorHandler = nullptr;

int recordError(Display* display, XErrorEvent* error) {
  {
    std::lock_guard lock(gErrorMutex);
    if (gTrappedErrors) {
      if (auto it = gTrappedErrors->find(display); it != gTrappedErrors->end()) {
        if (it->second == Success) it->second = error->error_code;
        return 0;
      }
    }
  }
  return gPreviousErrorHandler ? gPreviousErrorHandler(display, error) : 0;
}

// Xlib's default handler of a broken connection exits the program. On our connections it
// returns instead, and the connection's exit handler reports the loss.
int onIOError(Display* display) {
  {
    std::lock_guard lock(gErrorMutex);
    if (gTrappedErrors && gTrappedErrors->contains(display)) return 0;
  }
  return gPreviousIOErrorHandler ? gPreviousIOErrorHandler(display) : 0;
}

}  // namespace

void watchErrors(Display* display) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    gTrappedErrors = new std::map<Display*, int>();
    gPreviousErrorHandler = XSetErrorHandler(recordError);
    gPreviousIOErrorHandler = XSetIOErrorHandler(onIOError);
  });
  std::lock_guard lock(gErrorMutex);
  (*gTrappedErrors)[display] = Success;
}

void unwatchErrors(Display* display) {
  std::lock_guard lock(gErrorMutex);
  if (gTrappedErrors) gTrappedErrors->erase(display);
}

void clearTrappedError(Display* display) {
  std::lock_guard lock(gErrorMutex);
  (*gTrappedErrors)[display] = Success;
}

int trappedError(Display* display) {
  std::lock_guard lock(gErrorMutex);
  return (*gTrappedErrors)[display];
}

}  // namespace kiv
