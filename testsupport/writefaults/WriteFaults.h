#pragma once
// The control of the write-fault library (WriteFaults.c), which a test program loads with
// LD_PRELOAD. Arming counts the calls of the chosen operations on files and folders under one
// folder, and makes the nth of them fail with `error` (and, with `fromThenOn`, every later one
// too: a disk that stays full). `nth` 0 only counts.
#ifdef __cplusplus
extern "C" {
#endif

enum {
  KIV_WRITE_FAULT_WRITE = 0,   // write, pwrite, writev
  KIV_WRITE_FAULT_FSYNC = 1,   // fsync, fdatasync
  KIV_WRITE_FAULT_RENAME = 2,  // rename, renameat, renameat2: either name under the folder
  KIV_WRITE_FAULT_MKDIR = 3,   // mkdir, mkdirat
  KIV_WRITE_FAULT_OPERATION_COUNT = 4,
};

void kiv_write_faults_arm(const char* folder, int operations, long nth, int error, int fromThenOn);
void kiv_write_faults_disarm(void);
// Calls of `operation` under the folder since it was armed.
long kiv_write_faults_calls(int operation);
// Failures made since the folder was armed.
long kiv_write_faults_injected(void);

#ifdef __cplusplus
}
#endif
