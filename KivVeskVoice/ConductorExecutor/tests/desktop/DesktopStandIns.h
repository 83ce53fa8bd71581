#pragma once
// A D-Bus service of the test's own on a private bus: it owns a name, serves one interface at
// one path on a thread of its own, and records every call. Each method is answered, refused
// with an error, or held unanswered (as a program that hangs) until the service ends.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiv::testing {

class StandInService {
 public:
  enum class Answer { reply, error, hold };
  struct Call {
    std::string method;
    std::vector<std::string> strings;  // the first argument, when it is a list of strings
  };

  // Throws std::runtime_error when the name cannot be owned.
  StandInService(const std::string& busAddress, std::string busName, std::string objectPath,
                 std::string introspection);
  ~StandInService();
  StandInService(const StandInService&) = delete;
  StandInService& operator=(const StandInService&) = delete;

  void setAnswer(const std::string& method, Answer answer);
  std::vector<Call> calls() const;
  // Waits at most `limit` for `count` calls.
  bool waitForCalls(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  static void methodCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  void run(const std::string& busAddress, const std::string& introspection);

  std::string busName_;
  std::string objectPath_;
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  GDBusConnection* connection_ = nullptr;
  std::vector<GDBusMethodInvocation*> held_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, Answer> answers_;
  std::vector<Call> calls_;
  bool ready_ = false;
  std::string failure_;
  std::thread thread_;
};

// The file manager's search provider and the application interface, as their programs serve them.
inline constexpr const char* searchProviderInterface = R"(<node>
  <interface name="org.gnome.Shell.SearchProvider2">
    <method name="GetInitialResultSet"><arg type="as" direction="in"/><arg type="as" direction="out"/></method>
    <method name="GetSubsearchResultSet"><arg type="as" direction="in"/><arg type="as" direction="in"/><arg type="as" direction="out"/></method>
    <method name="GetResultMetas"><arg type="as" direction="in"/><arg type="aa{sv}" direction="out"/></method>
    <method name="ActivateResult"><arg type="s" direction="in"/><arg type="as" direction="in"/><arg type="u" direction="in"/></method>
    <method name="LaunchSearch"><arg type="as" direction="in"/><arg type="u" direction="in"/></method>
  </interface>
</node>)";

inline constexpr const char* applicationInterface = R"(<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg type="a{sv}" direction="in"/></method>
    <method name="Open"><arg type="as" direction="in"/><arg type="a{sv}" direction="in"/></method>
    <method name="ActivateAction"><arg type="s" direction="in"/><arg type="av" direction="in"/><arg type="a{sv}" direction="in"/></method>
  </interface>
</node>)";

}  // namespace kiv::testing
