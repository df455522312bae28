#pragma once
// For the native tests only: the POSIX stand-in of the lock between runs is a lock file in
// the temporary folder, held with flock, which the system lets go when its holder ends, and
// which its holder removes as it lets go.

#include <chrono>
#include <string>

namespace RunLockStandIn {

// The longest the stand-in waits, whatever it is asked, so that a test of the time-out takes
// a moment; zero, the default, leaves the wait as asked.
void SetLongestWait(std::chrono::milliseconds wait);

// The folder of the lock files; empty, the default, is the temporary folder (TMPDIR's, else
// /tmp). A test process that keeps its runs to a folder of its own takes no turns with the runs
// of other test processes.
void SetFolder(const std::string& folder);

}  // namespace RunLockStandIn
