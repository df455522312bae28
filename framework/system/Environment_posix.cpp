// The environment of the native tests, with Windows' rules for %NAME% references.

#include <cstdlib>

#include "Environment.h"
#include "Unicode.h"

std::u16string EnvironmentVariable(std::u16string_view name) {
  const char* value = std::getenv(Utf16ToUtf8(name).c_str());
  return value ? Utf8ToUtf16(value) : std::u16string();
}

std::u16string ExpandEnvironmentText(std::u16string_view text) {
  std::u16string expanded;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find(u'%', at);
    const size_t close = open == std::u16string_view::npos ? open : text.find(u'%', open + 1);
    // A % with no partner ends the loop, and the rest from at on, that % included, is copied
    // unchanged after it.
    if (close == std::u16string_view::npos) break;
    const std::u16string_view name = text.substr(open + 1, close - open - 1);
    // An empty name, as %% gives, is not looked up, so both signs stay.
    const char* value = name.empty() ? nullptr : std::getenv(Utf16ToUtf8(name).c_str());
    expanded += text.substr(at, open - at);
    expanded += value ? Utf8ToUtf16(value) : std::u16string(text.substr(open, close - open + 1));
    // The closing % is used up here and cannot open another reference: with X set to 1, a%X%b
    // becomes a1b.
    at = close + 1;
  }
  expanded += text.substr(at);
  return expanded;
}
