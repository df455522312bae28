// The read-only view of an open file that /REPAIR reads the list through: the bytes are the
// file's, the pages it gives back leave the process's memory and still read right, and a map
// that fails raises the system's error.

#include "MappedFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "FileOperationHook.h"
#include "Files.h"
#include "TestFolder.h"

namespace {

// Bytes that differ from page to page and within one, so that a view of the wrong place or
// length reads differently.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// The view's resident memory in KB, as the kernel counts it for the mapping that starts there.
long ResidentKilobytes(const MappedFile& mapping) {
  std::ifstream maps("/proc/self/smaps");
  std::ostringstream start;
  start << std::hex << reinterpret_cast<uintptr_t>(mapping.bytes().data()) << '-';
  bool inView = false;
  for (std::string line; std::getline(maps, line);) {
    if (line.rfind(start.str(), 0) == 0) inView = true;
    if (inView && line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
  }
  ADD_FAILURE() << "no mapping at " << start.str();
  return -1;
}

class MappedFileTest : public testing::Test {
 protected:
  Path Lay(const std::string& bytes) const {
    std::ofstream(file_, std::ios::binary) << bytes;
    return file_.u16string();
  }

  const TestFolder folder_;
  const std::filesystem::path file_ = folder_.Path() / "DLL.XML";
};

TEST_F(MappedFileTest, ViewsTheWholeFileAndLeavesItUsable) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  for (const size_t size : {size_t{0}, size_t{1}, page, 3 * page + 17}) {
    SCOPED_TRACE(size);
    const std::string content = Pattern(size);
    File file = File::OpenForReading(Lay(content));
    {
      const MappedFile mapping(file);
      EXPECT_EQ(mapping.bytes(), content);
      // The file's own reads go on beside the view, and after it.
      std::vector<char> read(size + 1);
      EXPECT_EQ(file.Read(read.data(), read.size()), size);
    }
    file.Rewind();
    std::vector<char> again(size + 1);
    EXPECT_EQ(std::string(again.data(), file.Read(again.data(), again.size())), content);
  }
}

TEST_F(MappedFileTest, GivesBackThePagesPassedWhichStillReadRight) {
  constexpr size_t Size = 4 << 20;
  const std::string content = Pattern(Size);
  const File file = File::OpenForReading(Lay(content));
  MappedFile mapping(file);
  struct Step {
    size_t count;
    // What may stay resident of the view, in KB: the pages not wholly before count.
    long residentKilobytes;
  };
  const std::vector<Step> readings[] = {
      // One that goes on to past the end,
      {{(1 << 20) + 100, 3072}, {(3 << 20) + 4095, 1024}, {Size + 1000, 0}},
      // and a second one from the start, which has taken the pages in again.
      {{1 << 20, 3072}, {3 << 20, 1024}},
  };
  ASSERT_EQ(mapping.bytes(), content);
  for (const std::vector<Step>& steps : readings) {
    EXPECT_GE(ResidentKilobytes(mapping), 4096 - 64);
    for (const Step& step : steps) {
      mapping.LetGo(step.count);
      EXPECT_LE(ResidentKilobytes(mapping), step.residentKilobytes) << step.count;
    }
    // Read whole again, for the next reading.
    EXPECT_EQ(mapping.bytes(), content);
  }
}

TEST_F(MappedFileTest, AFailedMapRaisesTheSystemsError) {
  Lay("<SimBase.Document/>");
  struct Case {
    const char* name;
    bool injected;
    uint32_t code;
    const char* message;
  };
  for (const Case& c : {Case{"the system's own refusal: a file open for writing only", false, ErrorAccessDenied,
                             "File access denied"},
                        Case{"a failing disk", true, 1117, "I/O error 1117"}}) {
    SCOPED_TRACE(c.name);
    if (c.injected) {
      SetFileOperationHook([](const FileOperationCall& call) -> uint32_t {
        return call.operation == FileOperation::Map ? 1117 : 0;
      });
    }
    // Writing opens it empty: the bytes are written again for the map to have a page to refuse.
    File file = c.injected ? File::OpenForReading(file_.u16string()) : File::CreateForWriting(file_.u16string());
    if (!c.injected) file.Write("<SimBase.Document/>", 19);
    try {
      const MappedFile mapping(file);
      ADD_FAILURE() << "mapped";
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.ErrorCode(), c.code);
      EXPECT_STREQ(error.what(), c.message);
    }
    SetFileOperationHook(nullptr);
  }
}

}  // namespace
