#pragma once
// Reading a file in a folder that another account controls, from a process with administrator
// rights. That account can turn any folder on the way into a junction or a link, so the walk
// goes by handles: each folder is opened as itself (never through a reparse point), held open
// so that it cannot be renamed or replaced meanwhile, checked by its handle, and the next part
// opened from it; and the folder that the system says it opened must be the one asked for. It
// can also hold the file so that an open waits (an oplock on Windows, a FIFO here), so the read
// runs on a worker and the caller stops waiting after a while. ForeignFile_win32.cpp is the
// real one, ForeignFile_posix.cpp its stand-in for the native tests.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ForeignRead {
  enum Outcome {
    Read,          // bytes holds the whole file
    Missing,       // the file, or a folder on the way to it, is not there
    ThroughALink,  // the folder, or a part on the way, is a junction or a link, or ends elsewhere
    TooLarge,      // size is above the cap, and nothing was read
    Unreadable,    // error is the system's code
  } outcome = Missing;
  std::string bytes;
  uint64_t size = 0;
  uint32_t error = 0;
};

// Reads folder\parts[0]\...\parts[n-1], the last part a file, if it holds at most cap bytes.
ForeignRead ReadUnderFolder(const std::u16string& folder, const std::vector<std::u16string>& parts, uint64_t cap);

// Runs work on a thread of its own and waits for it at most milliseconds; false when it has not
// ended by then. The worker is then left to end on its own (its waiting open cancelled where the
// system can), so work must keep what it writes alive by itself (a shared_ptr it holds).
bool RunWithin(std::function<void()> work, unsigned milliseconds);

// The account of a security identifier in its string form, as DOMAIN\name (the name alone where
// it has no domain, as Everyone); the identifier itself
// when the system cannot name it (a deleted account).
std::u16string AccountName(const std::u16string& sid);
