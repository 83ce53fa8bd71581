#pragma once
// A connection of the test's own to the private X server: the server's idea of the input
// focus, and real pointer clicks made through XTest. Xlib's macros stay in the source file.
#include <cstdint>

namespace kiv::testing {

class XServerClient {
 public:
  XServerClient();
  ~XServerClient();
  XServerClient(const XServerClient&) = delete;
  XServerClient& operator=(const XServerClient&) = delete;

  // The window that holds the X input focus.
  std::uint64_t focus();
  // A left click at a point of the screen, as the user's pointer would make it.
  void click(int x, int y);
  // Plays a compositing manager for the default screen: owns its selection with a window of
  // this connection (true), or gives the selection up and removes the window (false).
  void actAsCompositor(bool acting);

 private:
  void* display_;
  std::uint64_t compositorWindow_ = 0;
};

}  // namespace kiv::testing
