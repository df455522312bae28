// The lock between runs as a named mutex.

#include <windows.h>

#include "RunLock.h"
#include "WideText.h"

RunLock::RunLock(const std::u16string& name, std::chrono::milliseconds wait) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, WideChars(name));
  if (!mutex) {
    error_ = GetLastError();
    return;
  }
  handle_ = reinterpret_cast<intptr_t>(mutex);
  // An abandoned mutex is ours now: its holder ended, and what it left is what the swap of the
  // list always leaves, whole.
  const DWORD outcome = WaitForSingleObject(mutex, static_cast<DWORD>(wait.count()));
  held_ = outcome == WAIT_OBJECT_0 || outcome == WAIT_ABANDONED;
  if (outcome == WAIT_FAILED) error_ = GetLastError();
}

RunLock::~RunLock() {
  if (handle_ == None) return;
  const HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
  if (held_) ReleaseMutex(mutex);
  CloseHandle(mutex);
}
