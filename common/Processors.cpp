#include "common/Processors.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace kiv {

namespace {

// The kernel's count of runnable tasks on the whole machine (the reader included), or none where
// /proc says nothing.
std::optional<int> runnableTaskCount() {
  std::ifstream stat("/proc/stat");
  std::string key;
  long long value = 0;
  while (stat >> key) {
    if (key == "procs_running" && stat >> value) return static_cast<int>(std::max(0LL, value));
    stat.ignore(1 << 16, '\n');
  }
  return std::nullopt;
}

bool isNumber(const char* name) { return name[0] >= '0' && name[0] <= '9'; }

// The processor of a task whose stat line says it is runnable; none otherwise. The command name
// in parentheses may hold spaces and parentheses, so the fields are counted from the last ')'.
std::optional<int> runnableOn(const char* line, std::size_t size) {
  const char* end = line + size;
  const char* close = nullptr;
  for (const char* at = line; at < end; ++at)
    if (*at == ')') close = at;
  if (close == nullptr || end - close < 3 || close[2] != 'R') return std::nullopt;
  // Field 3 is the state, field 39 the processor.
  const char* at = close + 2;
  for (int field = 3; field < 39; ++field) {
    at = static_cast<const char*>(std::memchr(at, ' ', static_cast<std::size_t>(end - at)));
    if (at == nullptr) return std::nullopt;
    ++at;
  }
  int processor = -1;
  if (std::from_chars(at, end, processor).ec != std::errc{} || processor < 0) return std::nullopt;
  return processor;
}

}  // namespace

int activeProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int activeProcessorCount(int lowest, int highest) { return std::clamp(activeProcessorCount(), lowest, highest); }

std::vector<RunnableTask> othersRunnableTasks() {
  std::vector<RunnableTask> tasks;
  const pid_t self = ::getpid();
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return tasks;
  char path[64];
  char line[1024];
  while (const dirent* process = ::readdir(processes)) {
    if (!isNumber(process->d_name)) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(process->d_name));
    if (pid == self) continue;
    std::snprintf(path, sizeof path, "/proc/%s/task", process->d_name);
    DIR* threads = ::opendir(path);
    if (threads == nullptr) continue;  // ended meanwhile
    while (const dirent* thread = ::readdir(threads)) {
      if (!isNumber(thread->d_name)) continue;
      std::snprintf(path, sizeof path, "/proc/%s/task/%s/stat", process->d_name, thread->d_name);
      const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      const ssize_t size = ::read(fd, line, sizeof line);
      ::close(fd);
      if (size <= 0) continue;
      if (auto processor = runnableOn(line, static_cast<std::size_t>(size))) tasks.push_back({pid, *processor});
    }
    ::closedir(threads);
  }
  ::closedir(processes);
  return tasks;
}

int freeProcessorEstimate(const cpu_set_t& allowed, const std::vector<RunnableTask>& others) {
  const int count = CPU_COUNT(&allowed);
  int held = 0;
  for (const RunnableTask& task : others) {
    if (task.processor >= 0 && task.processor < CPU_SETSIZE && CPU_ISSET(task.processor, &allowed)) ++held;
  }
  return std::max(1, count - held);
}

int freeProcessorCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return activeProcessorCount();
  // Nothing runs but the reader: no other process can hold a processor.
  if (const auto running = runnableTaskCount(); running && *running <= 1) return std::max(1, CPU_COUNT(&allowed));
  int free = freeProcessorEstimate(allowed, othersRunnableTasks());
  if (free < CPU_COUNT(&allowed)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    free = std::max(free, freeProcessorEstimate(allowed, othersRunnableTasks()));
  }
  return free;
}

}  // namespace kiv
