#include "ListText.h"

#include <optional>
#include <utility>

#include "Markers.h"

namespace {

constexpr std::u16string_view ModulePath = u"Modules\\Vellacorde.dll";

// The value of the encoding attribute of an XML declaration that starts the line, or nothing.
std::optional<std::string> DeclaredEncoding(std::string_view line) {
  line = WithoutByteOrderMark(line);
  if (FindMarker(line.substr(0, 5), "<?XML") != 0) return std::nullopt;
  const size_t close = line.find("?>");
  line = line.substr(0, close);
  for (size_t at = FindMarker(line, "ENCODING"); at != std::string_view::npos;) {
    size_t i = at + 8;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i < line.size() && line[i] == '=') {
      ++i;
      while (i < line.size() && line[i] == ' ') ++i;
      if (i < line.size() && (line[i] == '"' || line[i] == '\'')) {
        const size_t end = line.find(line[i], i + 1);
        if (end != std::string_view::npos) return std::string(line.substr(i + 1, end - i - 1));
      }
      return std::nullopt;
    }
    const size_t next = FindMarker(line.substr(at + 1), "ENCODING");
    at = next == std::string_view::npos ? next : at + 1 + next;
  }
  return std::nullopt;
}

bool SameIgnoringCase(std::string_view a, std::string_view upper) {
  return a.size() == upper.size() && FindMarker(a, upper) == 0;
}

std::u16string EscapedForXml(std::u16string_view folder) {
  std::u16string escaped;
  for (char16_t c : folder) {
    if (c == '&') {
      escaped += u"&amp;";
    } else if (c == '<') {
      escaped += u"&lt;";
    } else if (c == '>') {
      escaped += u"&gt;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// The value of a digit of a numeric character reference, or -1.
int DigitValue(char16_t c, bool hex) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (hex && c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (hex && c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Whether XML lets a reference stand for the code point.
bool IsXmlCharacter(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Where text starts with a numeric character reference, "&#" and decimal digits or "&#x" and
// hexadecimal ones, then ';': the code point it stands for, and its length.
std::optional<std::pair<char32_t, size_t>> NumericReference(std::u16string_view text) {
  if (text.substr(0, 2) != u"&#") return std::nullopt;
  const bool hex = text.size() > 2 && text[2] == u'x';
  const size_t digits = hex ? 3 : 2;
  char32_t value = 0;
  size_t at = digits;
  for (; at < text.size() && text[at] != u';'; ++at) {
    const int digit = DigitValue(text[at], hex);
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    if (value > 0x10FFFF) return std::nullopt;
  }
  if (at == digits || at == text.size() || !IsXmlCharacter(value)) return std::nullopt;
  return std::pair{value, at + 1};
}

// XML's predefined references and its numeric character references, as an XML reader reads
// them; any other '&' stays as it is, since the simulator reads the list with an XML reader
// that would refuse it anyway, and the path then names no file.
std::u16string Unescaped(std::u16string_view text) {
  constexpr std::pair<std::u16string_view, char16_t> References[] = {
      {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''}};
  std::u16string out;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != u'&') {
      out += text[at];
      continue;
    }
    const std::u16string_view rest = text.substr(at);
    if (const auto numeric = NumericReference(rest)) {
      AppendUtf16(out, numeric->first);
      at += numeric->second - 1;
      continue;
    }
    bool replaced = false;
    for (const auto& [reference, character] : References) {
      if (rest.substr(0, reference.size()) == reference) {
        out += character;
        at += reference.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[at];
  }
  return out;
}

std::u16string Trimmed(std::u16string text) {
  const size_t first = text.find_first_not_of(u" \t");
  if (first == std::u16string::npos) return {};
  return text.substr(first, text.find_last_not_of(u" \t") - first + 1);
}

}  // namespace

Charset ListCharset(std::string_view firstLine) {
  if (firstLine.substr(0, 3) == "\xEF\xBB\xBF") return Charset::Utf8;
  const std::optional<std::string> declared = DeclaredEncoding(firstLine);
  if (!declared) return Charset::Ascii;
  if (SameIgnoringCase(*declared, "UTF-8")) return Charset::Utf8;
  if (SameIgnoringCase(*declared, "WINDOWS-1252")) return Charset::Windows1252;
  if (SameIgnoringCase(*declared, "ISO-8859-1")) return Charset::Latin1;
  return Charset::Ascii;
}

std::string ModulePathText(std::u16string_view folder, Charset charset) {
  const std::optional<std::string> written = EncodeExactly(EscapedForXml(folder) + std::u16string(ModulePath), charset);
  return written ? *written : std::string(ModulePath.begin(), ModulePath.end());
}

std::u16string ModulePathText(std::u16string_view folder) { return EscapedForXml(folder) + std::u16string(ModulePath); }

std::u16string PathOfText(std::string_view value, Charset charset) { return Trimmed(Unescaped(Decode(value, charset))); }

std::u16string PathOfText(std::u16string_view value) { return Trimmed(Unescaped(value)); }
