/*
 * Reads a file below a folder by opening each part in turn and checking by its handle that it is
 * no link and sits at the path asked for, before going a level deeper. ReadUnderFolder opens and
 * reads on the calling thread, so a caller that must not wait long runs it through RunWithin,
 * which gives the work a new thread and tries to cancel its blocked call when the time is up.
 * AccountName stands apart from these and turns a security identifier into a readable name.
 */
#include <windows.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "ForeignFile.h"
#include "OpenItself_win32.h"
#include "WideText.h"

namespace {

ForeignRead Failed(DWORD error) {
  ForeignRead read;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return read;
  read.outcome = ForeignRead::Unreadable;
  read.error = error;
  return read;
}

ForeignRead ThroughALink() {
  ForeignRead read;
  read.outcome = ForeignRead::ThroughALink;
  return read;
}

}  // namespace

ForeignRead ReadUnderFolder(const std::u16string& folder, const std::vector<std::u16string>& parts, uint64_t cap) {
  std::wstring expected = ExpectedPath(folder);
  auto at = std::make_unique<Handle>(OpenItself(expected, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE));
  if (at->Get() == INVALID_HANDLE_VALUE) return Failed(GetLastError());
  if (!IsItself(at->Get(), true, expected)) return ThroughALink();
  for (size_t part = 0; part < parts.size(); ++part) {
    const bool last = part + 1 == parts.size();
    // expected is both the path to open and the path IsItself compares, so it grows before the
    // open: \\?\C:\Data with the part list.txt becomes \\?\C:\Data\list.txt.
    expected += L"\\" + std::wstring(WideChars(parts[part]));
    auto next = std::make_unique<Handle>(
        last ? OpenItself(expected, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
             : OpenItself(expected, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE));
    if (next->Get() == INVALID_HANDLE_VALUE) return Failed(GetLastError());
    if (!IsItself(next->Get(), !last, expected)) return ThroughALink();
    at = std::move(next);
  }
  ForeignRead read;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(at->Get(), &size)) return Failed(GetLastError());
  read.size = static_cast<uint64_t>(size.QuadPart);
  if (read.size > cap) {
    read.outcome = ForeignRead::TooLarge;
    return read;
  }
  read.bytes.resize(static_cast<size_t>(read.size));
  size_t done = 0;
  while (done < read.bytes.size()) {
    constexpr size_t Chunk = 1 << 20;
    // ReadFile counts in a DWORD, so a large file is read in pieces: 2.5 MB takes reads of 1 MB, 1
    // MB and 0.5 MB.
    const DWORD wanted = static_cast<DWORD>(read.bytes.size() - done < Chunk ? read.bytes.size() - done : Chunk);
    DWORD got = 0;
    if (!ReadFile(at->Get(), &read.bytes[done], wanted, &got, nullptr)) return Failed(GetLastError());
    if (got == 0) break;
    done += got;
  }
  read.bytes.resize(done);
  read.outcome = ForeignRead::Read;
  return read;
}

namespace {

struct Job {
  std::function<void()> work;
};

DWORD WINAPI RunJob(void* job) {
  // The thread owns the job from here, so it is freed when work ends, even long after the caller
  // has given up.
  const std::unique_ptr<Job> owned(static_cast<Job*>(job));
  owned->work();
  return 0;
}

// Windows Vista's; where it is missing, the worker stays blocked until the process ends.
void CancelWaitingIo(HANDLE thread) {
  using Cancel = BOOL(WINAPI*)(HANDLE);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto cancel = reinterpret_cast<Cancel>(
      reinterpret_cast<void (*)()>(kernel ? GetProcAddress(kernel, "CancelSynchronousIo") : nullptr));
  if (cancel) cancel(thread);
}

}  // namespace

bool RunWithin(std::function<void()> work, unsigned milliseconds) {
  auto job = std::make_unique<Job>(Job{std::move(work)});
  const HANDLE thread = CreateThread(nullptr, 0, RunJob, job.get(), 0, nullptr);
  // Without a thread of its own, the work cannot be bounded: it is taken as not ended.
  if (thread == nullptr) return false;
  // Released only once the thread exists; had CreateThread failed, job would still have freed it.
  job.release();
  const Handle owned(thread);
  const bool ended = WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
  // ended is already fixed, so work that finishes because of the cancellation still counts as
  // late.
  if (!ended) CancelWaitingIo(thread);
  return ended;
}

std::u16string AccountName(const std::u16string& sid) {
  PSID binary = nullptr;
  if (!ConvertStringSidToSidW(WideChars(sid), &binary)) return sid;
  std::u16string name = sid;
  DWORD nameLength = 0;
  DWORD domainLength = 0;
  SID_NAME_USE use{};
  // This call is made for the two lengths, which include the terminating NUL. Where they stay
  // zero, the identifier itself is returned.
  LookupAccountSidW(nullptr, binary, nullptr, &nameLength, nullptr, &domainLength, &use);
  if (nameLength > 0 && domainLength > 0) {
    std::vector<wchar_t> account(nameLength);
    std::vector<wchar_t> domain(domainLength);
    if (LookupAccountSidW(nullptr, binary, account.data(), &nameLength, domain.data(), &domainLength, &use)) {
      // Well-known groups such as Everyone have no domain.
      name = (domain[0] != L'\0' ? FromWideChars(domain.data()) + u"\\" : u"") + FromWideChars(account.data());
    }
  }
  // ConvertStringSidToSidW allocates the identifier on the local heap, so LocalFree must release
  // it.
  LocalFree(binary);
  return name;
}
