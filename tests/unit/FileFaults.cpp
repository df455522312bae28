#include "FileFaults.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <fstream>
#include <random>
#include <stdexcept>

#include "Unicode.h"

namespace FileFaults {
namespace {

// ERROR_IO_DEVICE: what a failing disk or network reports.
constexpr uint32_t GenericError = 1117;

using FileId = std::pair<dev_t, ino_t>;

struct State {
  int count = 0;
  std::vector<FileOperation> kinds;
  int failAt = 0;
  Fault fault{};
  bool removalFailed = false;
  int cutAfter = -1;
  unsigned seed = 0;
  bool dead = false;
  // What the power cut looks at: every file the run named, by the name it has now, ...
  std::set<std::string> paths;
  // ... and, of each file written, how much of it is on the disk.
  std::map<FileId, off_t> flushed;
};

State state;

std::string NativePath(const Path& path) {
  std::string native = Utf16ToUtf8(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

bool Identify(int fd, FileId& id, off_t& size) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  id = {info.st_dev, info.st_ino};
  size = info.st_size;
  return true;
}

// Notes what an operation that goes ahead will leave unflushed.
void Track(const FileOperationCall& call) {
  if (call.path) state.paths.insert(NativePath(*call.path));
  if (call.to) state.paths.insert(NativePath(*call.to));
  FileId id;
  off_t size = 0;
  switch (call.operation) {
    case FileOperation::Write:
      // Data are written at the end, so what stands before the first unflushed write is
      // what the file held before.
      if (Identify(call.descriptor, id, size)) state.flushed.emplace(id, size);
      break;
    case FileOperation::Flush:
      // The hook comes first, so the size is that of everything written so far.
      if (Identify(call.descriptor, id, size)) state.flushed[id] = size;
      break;
    default: break;
  }
}

uint32_t Hook(const FileOperationCall& call) {
  if (state.dead) return GenericError;
  const int index = ++state.count;
  state.kinds.push_back(call.operation);
  if (state.cutAfter >= 0 && index > state.cutAfter) {
    state.dead = true;
    // A destructor cleaning up after an error cannot be stopped by a throw; nothing it does
    // reaches the disk any more.
    if (std::uncaught_exceptions() == 0) throw PowerCut{};
    return GenericError;
  }
  const bool fails = state.failAt > 0 && (index == state.failAt || (state.fault.fromThenOn && index > state.failAt));
  if (fails) {
    if (call.operation == FileOperation::Remove) state.removalFailed = true;
    return state.fault.error;
  }
  Track(call);
  return 0;
}

void Damage(const std::string& path, off_t onDisk, off_t size, std::mt19937& random) {
  const off_t kept = std::uniform_int_distribution<off_t>(0, size - onDisk)(random);
  if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
    // The size was not recorded either.
    if (::truncate(path.c_str(), onDisk + kept) != 0) throw std::runtime_error("cannot truncate " + path);
  } else {
    // The size was, the data were not: the lost part reads as zeros.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(onDisk + kept);
    const std::string zeros(static_cast<size_t>(size - onDisk - kept), '\0');
    file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
}

}  // namespace

Layer::Layer() {
  Reset();
  SetFileOperationHook(Hook);
}

Layer::~Layer() { SetFileOperationHook(nullptr); }

void Layer::Reset() { state = State{}; }

void Layer::FailAt(int n, Fault fault) {
  state.failAt = n;
  state.fault = fault;
}

void Layer::CutPowerAfter(int n, unsigned seed) {
  state.cutAfter = n;
  state.seed = seed;
}

void Layer::LosePower() {
  state.dead = true;
  std::mt19937 random(state.seed);
  std::set<FileId> done;
  for (const std::string& path : state.paths) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) continue;
    const FileId id{info.st_dev, info.st_ino};
    if (!done.insert(id).second) continue;
    const auto written = state.flushed.find(id);
    off_t onDisk = info.st_size;
    if (written != state.flushed.end()) onDisk = written->second;
    if (info.st_size > onDisk) Damage(path, onDisk, info.st_size, random);
  }
}

int Layer::Operations() const { return state.count; }

const std::vector<FileOperation>& Layer::Kinds() const { return state.kinds; }

bool Layer::RemovalFailed() const { return state.removalFailed; }

}  // namespace FileFaults
