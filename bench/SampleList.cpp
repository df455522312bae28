/*
 * Builds add-on lists of a wanted size inside a temporary folder. WriteSampleList puts a
 * declaration and the document's head in a chunk, adds numbered entries, and ends with a tail that
 * was encoded beforehand so that its length counts towards the size. Each piece goes through
 * InEncoding, so one set of ASCII constants serves both encodings. A folder or file that cannot be
 * created ends the process with exit code 1.
 */
#include "SampleList.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Unicode.h"

TemporaryFolder::TemporaryFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vellacorde-bench-XXXXXX";
  // mkdtemp writes the name it chose over the X's in place, so pattern holds the real folder
  // afterwards.
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  folder_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

Path TemporaryFolder::Child(const std::string& name) const { return Utf8ToUtf16(folder_ + "/" + name); }

namespace {

constexpr std::string_view Declaration = "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n";
constexpr std::string_view Utf16Declaration = "\xFF\xFE<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n";
constexpr std::string_view Head =
    "<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n"
    "  <Descr>Launch</Descr>\r\n"
    "  <Filename>dll.xml</Filename>\r\n"
    "  <Disabled>False</Disabled>\r\n"
    "  <Launch.ManualLoad>False</Launch.ManualLoad>\r\n";
constexpr std::string_view Tail = "</SimBase.Document>\r\n";
constexpr std::string_view ModuleEntry =
    "  <Launch.Addon>\r\n"
    "    <Name>Vellacorde</Name>\r\n"
    "    <Disabled>False</Disabled>\r\n"
    "    <ManualLoad>False</ManualLoad>\r\n"
    "    <Path>C:\\FSX\\Modules\\Vellacorde.dll</Path>\r\n"
    "  </Launch.Addon>\r\n";

// ASCII text as UTF-16 LE; the byte-order mark, already two bytes, is left as it is.
std::string InEncoding(std::string_view text, TextEncoding encoding) {
  if (encoding == TextEncoding::Bytes) return std::string(text);
  std::string units;
  if (text.substr(0, 2) == "\xFF\xFE") {
    units = text.substr(0, 2);
    text.remove_prefix(2);
  }
  // Each character gains a zero high byte, so "A" becomes 41 00; this holds for ASCII only.
  for (char c : text) units += {c, '\0'};
  return units;
}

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

void WriteSampleList(const Path& path, size_t size, TextEncoding encoding, bool module) {
  File file = File::CreateForWriting(path);
  if (!file.IsOpen()) {
    std::fprintf(stderr, "cannot create a sample list (error %u)\n", static_cast<unsigned>(file.OpenError()));
    std::exit(1);
  }
  const std::string tail = InEncoding(std::string(module ? ModuleEntry : "") + std::string(Tail), encoding);
  std::string chunk = InEncoding(std::string(encoding == TextEncoding::Bytes ? Declaration : Utf16Declaration), encoding) +
                      InEncoding(Head, encoding);
  size_t written = 0;
  // The size is tested before an entry is added, so the list reaches size or passes it by less
  // than one entry. A size too small for any entry still gives a complete list of head and tail.
  for (size_t number = 1; written + chunk.size() + tail.size() < size; ++number) {
    chunk += InEncoding(Entry(number), encoding);
    if (chunk.size() >= 16 * 1024) {
      file.Write(chunk.data(), chunk.size());
      written += chunk.size();
      chunk.clear();
    }
  }
  // The tail joins whatever is left below the 16 KB threshold, so the last write is never empty.
  chunk += tail;
  file.Write(chunk.data(), chunk.size());
  file.Close();
}

size_t FileSize(const Path& path) { return std::filesystem::file_size(Utf16ToUtf8(path)); }
