/*
 * Converts text between UTF-16, UTF-8 and three single-byte charsets, holding no state between
 * calls. Both encoders walk UTF-16 through ForEachCodePoint, which joins surrogate pairs and
 * leaves a lone surrogate to its visitor: Utf16ToUtf8 writes a replacement character for it,
 * EncodeExactly gives up the whole result. In the other direction Decode hands UTF-8 to
 * Utf8ToUtf16 and maps single bytes itself, so bad input is never refused there.
 */
#include "Unicode.h"

#include <array>
#include <cstdint>

namespace {

constexpr char32_t ReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Calls visit(codePoint, paired) for each code point; an unpaired surrogate is passed as it is,
// with paired false, so that each caller decides what it means.
template <class Visit>
void ForEachCodePoint(std::u16string_view text, Visit visit) {
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // The ++i steps over the low half so that the loop does not visit it again. D83D DE00 gives
      // 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
      visit(c, true);
    } else {
      visit(c, !IsHighSurrogate(c) && !IsLowSurrogate(c));
    }
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Code page 1252 at 0x80..0x9F; 0 where the code page leaves the byte undefined.
constexpr std::array<char16_t, 32> Windows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The inverse of the table lookup in Decode, except for the undefined bytes: Decode turns 0x81
// into U+0081, but U+0081 has no byte here and yields nothing.
std::optional<char> EncodeWindows1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (size_t i = 0; i < Windows1252High.size(); ++i) {
    if (Windows1252High[i] != 0 && Windows1252High[i] == c) return static_cast<char>(0x80 + i);
  }
  return std::nullopt;
}

std::optional<char> EncodeSingleByte(char32_t c, Charset charset) {
  switch (charset) {
    case Charset::Ascii:
      if (c < 0x80) return static_cast<char>(c);
      return std::nullopt;
    case Charset::Latin1:
      if (c <= 0xFF) return static_cast<char>(c);
      return std::nullopt;
    // Utf8 must not get here, as it would be taken for Windows-1252; EncodeExactly handles it
    // first.
    default:
      return EncodeWindows1252(c);
  }
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t c, bool valid) { AppendUtf8(out, valid ? c : ReplacementCharacter); });
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: no sequence yields more units than it has bytes.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    // Length 0 marks a byte that cannot start a sequence, such as a stray 0x80..0xBF or 0xF8 and
    // above.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    // A sequence cut off by the end of the text fails here, before the loop could read past it.
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Indexed by length: C0 80 decodes to 0, below the 0x80 that two bytes must reach, and is
    // rejected.
    valid = valid && c >= Smallest[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    if (!valid) {
      out += static_cast<char16_t>(ReplacementCharacter);
      // Only one byte is skipped, so good text after a broken sequence survives: E2 82 41 becomes
      // two U+FFFD and then 'A'.
      ++i;
      continue;
    }
    AppendUtf16(out, c);
    i += length;
  }
  return out;
}

void AppendUtf16(std::u16string& out, char32_t codePoint) {
  if (codePoint >= 0x10000) {
    // U+10FFFF leaves 0xFFFFF, split into 0x3FF and 0x3FF: DBFF DFFF.
    out += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
  } else {
    out += static_cast<char16_t>(codePoint);
  }
}

std::optional<std::string> EncodeExactly(std::u16string_view text, Charset charset) {
  std::string out;
  // The walk cannot be stopped from inside the visitor, so a failure is noted here and the partial
  // output thrown away at the end.
  bool exact = true;
  ForEachCodePoint(text, [&](char32_t c, bool valid) {
    if (!valid) {
      exact = false;
    } else if (charset == Charset::Utf8) {
      AppendUtf8(out, c);
    } else if (auto byte = EncodeSingleByte(c, charset)) {
      out += *byte;
    } else {
      exact = false;
    }
  });
  if (!exact) return std::nullopt;
  return out;
}

std::u16string Decode(std::string_view bytes, Charset charset) {
  if (charset == Charset::Utf8) return Utf8ToUtf16(bytes);
  std::u16string out;
  out.reserve(bytes.size());
  for (const char byte : bytes) {
    // Where char is signed, 0x80 would be negative and miss the range test below.
    const auto value = static_cast<uint8_t>(byte);
    // Ascii shares the table with Windows1252: 0x80 becomes U+20AC, while in Latin1 it stays
    // U+0080. A zero entry makes high false, so the byte keeps its own value.
    const bool high = charset != Charset::Latin1 && value >= 0x80 && value < 0xA0 && Windows1252High[value - 0x80];
    out += high ? Windows1252High[value - 0x80] : static_cast<char16_t>(value);
  }
  return out;
}
