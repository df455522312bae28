// Whatever an add-on list holds, the rewrite must lose nothing, never crash, and leave its own
// output as it is (RewriteProperties.h says what is checked).
//
// The first byte of an input is not part of the list: its low three bits choose the simulator
// folder. When its four high bits are all set, the list is padded in front with one long line,
// so that the end of the reader's first buffer falls into the list the fuzzer wrote, as many
// bytes in as the low four bits of the second byte say (the list then starts at the third).
// Only one input in sixteen carries that weight, since it makes a run some fifty times slower.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "RewriteProperties.h"

namespace {

// Empty (the relative path); plain ASCII; what XML reserves with accented letters (exact in
// UTF-8, 1252 and Latin-1); CJK (only UTF-8 and UTF-16); the euro sign (1252 but not Latin-1)
// with an unpaired surrogate, which a Windows path may hold and only UTF-16 can carry.
const std::u16string Folders[] = {
    u"",
    u"C:\\FSX\\",
    u"D:\\Jeux & Cie\\Simulateur \u00E9t\u00E9 <b\u00EAta>\\",
    u"E:\\\u30D5\u30E9\u30A4\u30C8\\\u6A21\u64EC\\",
    u"F:\\\u20AC\xD800\\",
};
constexpr size_t FolderCount = sizeof(Folders) / sizeof(Folders[0]);

std::string ListFrom(const uint8_t* data, size_t size) {
  const bool padded = (data[0] & 0xF0) == 0xF0 && size >= 2;
  const std::string fuzzed(reinterpret_cast<const char*>(data) + 1 + padded, size - 1 - padded);
  if (!padded) return fuzzed;
  const size_t into = data[1] & 15;
  const TextEncoding encoding = EncodingOf(fuzzed);
  if (encoding == TextEncoding::Bytes) return std::string(TextBufferSize - 1 - into, 'x') + "\n" + fuzzed;
  // The mark stays first; the long line follows it in whole code units.
  const size_t units = (TextBufferSize - 2 - into) / 2 - 1;
  return fuzzed.substr(0, 2) + EncodeUnits(std::u16string(units, u'x') + u'\n', encoding) + fuzzed.substr(2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string list = ListFrom(data, size);
  const std::u16string& folder = Folders[(data[0] & 7) % FolderCount];
  const std::string broken = BrokenPromise(list, folder, Rewrite(list, folder));
  if (!broken.empty()) {
    std::fprintf(stderr, "broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
