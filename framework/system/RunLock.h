#pragma once
// One run at a time: a lock that every process asks for by the same name, a named mutex on
// Windows. The system lets go of it when its holder ends, however it ends; the next one to
// ask then takes it over at once rather than waiting.

#include <chrono>
#include <cstdint>
#include <string>

class RunLock {
 public:
  // Waits for the lock called name, for at most wait.
  RunLock(const std::u16string& name, std::chrono::milliseconds wait);
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  // Lets go of it, where it was taken.
  ~RunLock();

  bool Held() const { return held_; }
  // The system's error number when the lock could not even be asked for; 0 when the wait
  // simply ran out.
  uint32_t Error() const { return error_; }

 private:
  // No mutex's handle nor file descriptor is -1.
  static constexpr intptr_t None = -1;
  // The mutex's handle, or the stand-in's lock file.
  intptr_t handle_ = None;
  bool held_ = false;
  uint32_t error_ = 0;
};
