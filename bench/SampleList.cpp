#include "SampleList.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Unicode.h"

TemporaryFolder::TemporaryFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vellacorde-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  folder_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

Path TemporaryFolder::Child(const std::string& name) const { return Utf8ToUtf16(folder_ + "/" + name); }

namespace {

constexpr std::string_view Head =
    "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n"
    "<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n"
    "  <Descr>Launch</Descr>\r\n"
    "  <Filename>dll.xml</Filename>\r\n"
    "  <Disabled>False</Disabled>\r\n"
    "  <Launch.ManualLoad>False</Launch.ManualLoad>\r\n";
constexpr std::string_view Tail = "</SimBase.Document>\r\n";

// One entry of another add-on; the number keeps the entries apart, as real ones are.
std::string Entry(size_t number) {
  const std::string n = std::to_string(number);
  return "  <Launch.Addon>\r\n"
         "    <Name>Scenery Object Placement " + n + "</Name>\r\n"
         "    <Disabled>False</Disabled>\r\n"
         "    <ManualLoad>False</ManualLoad>\r\n"
         "    <Path>C:\\Program Files (x86)\\Addon Manager\\bglmanx" + n + ".dll</Path>\r\n"
         "    <DllStartName>module_init</DllStartName>\r\n"
         "    <DllStopName>module_deinit</DllStopName>\r\n"
         "  </Launch.Addon>\r\n";
}

}  // namespace

void WriteSampleList(const Path& path, size_t size) {
  File file = File::CreateForWriting(path);
  if (!file.IsOpen()) {
    std::fprintf(stderr, "cannot create a sample list (error %u)\n", static_cast<unsigned>(file.OpenError()));
    std::exit(1);
  }
  std::string chunk(Head);
  size_t written = 0;
  for (size_t number = 1; written + chunk.size() + Tail.size() < size; ++number) {
    chunk += Entry(number);
    if (chunk.size() >= 16 * 1024) {
      file.Write(chunk.data(), chunk.size());
      written += chunk.size();
      chunk.clear();
    }
  }
  chunk += Tail;
  file.Write(chunk.data(), chunk.size());
  file.Close();
}

size_t FileSize(const Path& path) { return std::filesystem::file_size(Utf16ToUtf8(path)); }
