#include "testsupport/WriteFaultInjection.h"

#include "testsupport/writefaults/WriteFaults.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace kiv::testing {

namespace {

struct Controls {
  decltype(&kiv_write_faults_arm) arm = nullptr;
  decltype(&kiv_write_faults_disarm) disarm = nullptr;
  decltype(&kiv_write_faults_calls) calls = nullptr;
  decltype(&kiv_write_faults_injected) injected = nullptr;
};

// Looked up at run time: programs that do not preload the library still link.
const Controls& controls() {
  static const Controls found = [] {
    Controls c;
    c.arm = reinterpret_cast<decltype(c.arm)>(::dlsym(RTLD_DEFAULT, "kiv_write_faults_arm"));
    c.disarm = reinterpret_cast<decltype(c.disarm)>(::dlsym(RTLD_DEFAULT, "kiv_write_faults_disarm"));
    c.calls = reinterpret_cast<decltype(c.calls)>(::dlsym(RTLD_DEFAULT, "kiv_write_faults_calls"));
    c.injected = reinterpret_cast<decltype(c.injected)>(::dlsym(RTLD_DEFAULT, "kiv_write_faults_injected"));
    return c;
  }();
  return found;
}

int operationOf(WriteStep step) {
  switch (step) {
    case WriteStep::write: return KIV_WRITE_FAULT_WRITE;
    case WriteStep::fsync: return KIV_WRITE_FAULT_FSYNC;
    case WriteStep::rename: return KIV_WRITE_FAULT_RENAME;
    case WriteStep::mkdir: return KIV_WRITE_FAULT_MKDIR;
  }
  return KIV_WRITE_FAULT_WRITE;
}

}  // namespace

std::string describe(WriteStep step) {
  switch (step) {
    case WriteStep::write: return "write";
    case WriteStep::fsync: return "fsync";
    case WriteStep::rename: return "rename";
    case WriteStep::mkdir: return "mkdir";
  }
  return "?";
}

void preloadWriteFaults(char** argv) {
  if (controls().arm) return;
  if (std::getenv("KIV_WRITE_FAULTS_PRELOADED")) {
    std::fprintf(stderr, "the write-fault library %s did not load\n", KIV_WRITE_FAULTS_LIBRARY);
    std::exit(1);
  }
  std::string preload = KIV_WRITE_FAULTS_LIBRARY;
  if (const char* other = std::getenv("LD_PRELOAD"); other && *other) preload += std::string(":") + other;
  ::setenv("LD_PRELOAD", preload.c_str(), 1);
  ::setenv("KIV_WRITE_FAULTS_PRELOADED", "1", 1);
  // Under AddressSanitizer its runtime must otherwise come first.
  std::string asan = "verify_asan_link_order=0";
  if (const char* options = std::getenv("ASAN_OPTIONS"); options && *options) asan += std::string(":") + options;
  ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
  ::execv("/proc/self/exe", argv);
  std::perror("execv");
  std::exit(1);
}

WriteFaults::WriteFaults(const std::filesystem::path& folder, WriteStep step, long nth, int error, bool fromThenOn)
    : step_(step) {
  if (!controls().arm) throw std::logic_error("the write-fault library is not loaded");
  controls().arm(folder.c_str(), 1 << operationOf(step), nth, error, fromThenOn ? 1 : 0);
}

WriteFaults::~WriteFaults() { controls().disarm(); }

long WriteFaults::calls() const { return controls().calls(operationOf(step_)); }

long WriteFaults::injected() const { return controls().injected(); }

}  // namespace kiv::testing
