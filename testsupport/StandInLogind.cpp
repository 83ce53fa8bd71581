#include "testsupport/StandInLogind.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace kiv::testing {
namespace {

constexpr const char* kName = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";

int getActive(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* session, sd_bus_error*) {
  return sd_bus_message_append(reply, "b", static_cast<StandInLogind::Session*>(session)->active);
}

const sd_bus_vtable kSessionVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Active", "b", getActive, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END,
};

void check(int r, const char* what) {
  if (r < 0) throw std::runtime_error(std::string("stand-in logind: ") + what + " failed");
}

}  // namespace

StandInLogind::StandInLogind(const std::string& address) {
  static const sd_bus_vtable managerVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("GetSession", "s", "o", &StandInLogind::getSession, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("GetSessionByPID", "u", "o", &StandInLogind::getSessionByPid, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Inhibit", "ssss", "h", &StandInLogind::inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
      SD_BUS_VTABLE_END,
  };
  try {
    check(sd_bus_new(&bus_), "sd_bus_new");
    check(sd_bus_set_address(bus_, address.c_str()), "set_address");
    check(sd_bus_set_bus_client(bus_, 1), "set_bus_client");
    check(sd_bus_start(bus_), "start");
    check(sd_bus_add_object_vtable(bus_, nullptr, kManagerPath, kManager, managerVtable, this), "vtable");
    check(sd_bus_request_name(bus_, kName, 0), "request_name");
  } catch (...) {
    sd_bus_flush_close_unref(bus_);
    throw;
  }
  thread_ = std::thread([this] { serve(); });
}

StandInLogind::~StandInLogind() {
  stop_ = true;
  thread_.join();
  for (int fd : inhibitorReadEnds_) close(fd);
  sd_bus_flush_close_unref(impostor_);
  sd_bus_flush_close_unref(bus_);
}

void StandInLogind::serve() {
  const int fd = sd_bus_get_fd(bus_);
  while (!stop_) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 10);
    std::lock_guard lock(mutex_);
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
  }
}

void StandInLogind::addSession(const std::string& id, pid_t leader, bool active) {
  std::lock_guard lock(mutex_);
  char* path = nullptr;
  check(sd_bus_path_encode("/org/freedesktop/login1/session", id.c_str(), &path), "path_encode");
  auto session = std::make_unique<Session>(Session{path, leader, active});
  std::free(path);
  check(sd_bus_add_object_vtable(bus_, nullptr, session->path.c_str(), kSession, kSessionVtable, session.get()),
        "session vtable");
  sessions_[id] = std::move(session);
}

void StandInLogind::setActive(const std::string& id, bool active) {
  std::lock_guard lock(mutex_);
  Session& session = *sessions_.at(id);
  session.active = active;
  check(sd_bus_emit_properties_changed(bus_, session.path.c_str(), kSession, "Active", nullptr), "emit Active");
  sd_bus_flush(bus_);
}

void StandInLogind::emitPrepareForSleep(bool start) {
  std::lock_guard lock(mutex_);
  check(sd_bus_emit_signal(bus_, kManagerPath, kManager, "PrepareForSleep", "b", int(start)), "emit");
  sd_bus_flush(bus_);
}

void StandInLogind::emitMalformedPrepareForSleep() {
  std::lock_guard lock(mutex_);
  check(sd_bus_emit_signal(bus_, kManagerPath, kManager, "PrepareForSleep", "s", "yes"), "emit");
  sd_bus_flush(bus_);
}

void StandInLogind::emitActiveAsText(const std::string& id) {
  std::lock_guard lock(mutex_);
  const Session& session = *sessions_.at(id);
  sd_bus_message* m = nullptr;
  check(sd_bus_message_new_signal(bus_, &m, session.path.c_str(), "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged"),
        "new signal");
  const int r = sd_bus_message_append(m, "sa{sv}as", kSession, 1, "Active", "s", "no", 0);
  if (r >= 0) sd_bus_send(bus_, m, nullptr);
  sd_bus_message_unref(m);
  check(r, "append");
  sd_bus_flush(bus_);
}

void StandInLogind::emitPrepareForSleepFromImpostor(bool start) {
  std::lock_guard lock(mutex_);
  if (!impostor_) {
    const char* address = nullptr;
    check(sd_bus_get_address(bus_, &address), "get_address");
    check(sd_bus_new(&impostor_), "sd_bus_new");
    check(sd_bus_set_address(impostor_, address), "set_address");
    check(sd_bus_set_bus_client(impostor_, 1), "set_bus_client");
    check(sd_bus_start(impostor_), "start");
  }
  check(sd_bus_emit_signal(impostor_, kManagerPath, kManager, "PrepareForSleep", "b", int(start)), "emit");
  sd_bus_flush(impostor_);
}

std::vector<StandInLogind::InhibitCall> StandInLogind::inhibitCalls() const {
  std::lock_guard lock(mutex_);
  return inhibitCalls_;
}

int StandInLogind::openInhibitors() const {
  std::lock_guard lock(mutex_);
  int open = 0;
  for (int fd : inhibitorReadEnds_) {
    // The read end hangs up once every copy of the write end is closed.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) == 0 || !(p.revents & POLLHUP)) ++open;
  }
  return open;
}

// The callbacks run in serve(), under the lock.
int StandInLogind::getSession(sd_bus_message* m, void* self, sd_bus_error* error) {
  const char* id = nullptr;
  if (int r = sd_bus_message_read(m, "s", &id); r < 0) return r;
  const auto& sessions = static_cast<StandInLogind*>(self)->sessions_;
  const auto it = sessions.find(id);
  if (it == sessions.end()) return sd_bus_error_set(error, "org.freedesktop.login1.NoSuchSession", "No such session");
  return sd_bus_reply_method_return(m, "o", it->second->path.c_str());
}

int StandInLogind::getSessionByPid(sd_bus_message* m, void* self, sd_bus_error* error) {
  std::uint32_t pid = 0;
  if (int r = sd_bus_message_read(m, "u", &pid); r < 0) return r;
  for (const auto& [id, session] : static_cast<StandInLogind*>(self)->sessions_) {
    if (session->leader == pid_t(pid)) return sd_bus_reply_method_return(m, "o", session->path.c_str());
  }
  return sd_bus_error_set(error, "org.freedesktop.login1.NoSessionForPID", "No session for this process");
}

int StandInLogind::inhibit(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto& logind = *static_cast<StandInLogind*>(self);
  const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
  if (int r = sd_bus_message_read(m, "ssss", &what, &who, &why, &mode); r < 0) return r;
  logind.inhibitCalls_.push_back({what, who, why, mode});
  if (logind.refuseInhibitors_) return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "Permission denied");
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -errno;
  logind.inhibitorReadEnds_.push_back(ends[0]);
  // The reply carries a copy of the write end; ours goes now.
  const int r = sd_bus_reply_method_return(m, "h", ends[1]);
  close(ends[1]);
  return r;
}

}  // namespace kiv::testing
