#include "TextFile.h"

#include <algorithm>
#include <cstring>

#include "ByteSearch.h"

namespace {

constexpr char16_t LF = 10;
constexpr char16_t CR = 13;
constexpr char16_t CtrlZ = 26;

TextEncoding EncodingFromMark(std::string_view start) {
  if (start.size() >= 2 && start[0] == '\xFF' && start[1] == '\xFE') return TextEncoding::Utf16LE;
  if (start.size() >= 2 && start[0] == '\xFE' && start[1] == '\xFF') return TextEncoding::Utf16BE;
  return TextEncoding::Bytes;
}

template <class Unit>
size_t FindLF(std::basic_string_view<Unit> text, size_t from) {
  const size_t found = from + FindInText(text.data() + from, text.size() - from, static_cast<Unit>(LF));
  return found == text.size() ? std::string_view::npos : found;
}

}  // namespace

TextReader::TextReader(File& file) : file_(&file) { Fill(); }

TextReader::TextReader(std::string_view bytes) : memory_(bytes) { Fill(); }

size_t TextReader::ReadRaw(char* buffer, size_t size) {
  if (file_) return file_->Read(buffer, size);
  const size_t count = std::min(size, memory_.size());
  std::memcpy(buffer, memory_.data(), count);
  memory_.remove_prefix(count);
  return count;
}

template <class Unit>
Unit* TextReader::Pending<Unit>::Room(size_t count) {
  // Grown only for a line longer than any before, so the growth's zeros are written once.
  if (buffer.size() < size + count) buffer.resize(size + count);
  return buffer.data() + size;
}

template <class Unit>
void TextReader::Pending<Unit>::DropFirst(size_t count) {
  // Nothing moves while one long line fills read after read.
  if (count == 0) return;
  std::memmove(buffer.data(), buffer.data() + count, (size - count) * sizeof(Unit));
  size -= count;
}

bool TextReader::Fill() {
  if (atEnd_) return false;
  // 8-bit text is read straight into the pending units; anything else goes through raw_,
  // where a byte left over from an odd chunk of a UTF-16 file waits for its partner.
  size_t count;
  if (sniffed_ && encoding_ == TextEncoding::Bytes) {
    count = ReadRaw(bytes_.Room(TextBufferSize), TextBufferSize);
    bytes_.size += count;
  } else {
    const size_t old = raw_.size();
    raw_.resize(old + TextBufferSize);
    count = ReadRaw(raw_.data() + old, TextBufferSize);
    raw_.resize(old + count);
  }
  if (!sniffed_) {
    sniffed_ = true;
    encoding_ = EncodingFromMark(raw_);
    if (encoding_ == TextEncoding::Bytes) {
      bytes_.buffer.swap(raw_);
      bytes_.size = bytes_.buffer.size();
    }
  }
  if (encoding_ != TextEncoding::Bytes) DecodeUnits();
  if (count > 0) return true;

  atEnd_ = true;
  trailingByte_.swap(raw_);
  // Only a Ctrl-Z that is the very last byte of the file is dropped.
  if (trailingByte_.empty()) {
    if (bytes_.size > 0 && bytes_.buffer[bytes_.size - 1] == CtrlZ) --bytes_.size;
    if (units_.size > 0 && units_.buffer[units_.size - 1] == CtrlZ) --units_.size;
  }
  return false;
}

void TextReader::DecodeUnits() {
  const bool little = encoding_ == TextEncoding::Utf16LE;
  const size_t pairs = raw_.size() / 2;
  char16_t* units = units_.Room(pairs);
  for (size_t i = 0; i < pairs; ++i) {
    const auto a = static_cast<unsigned char>(raw_[2 * i]);
    const auto b = static_cast<unsigned char>(raw_[2 * i + 1]);
    units[i] = static_cast<char16_t>(little ? a | (b << 8) : (a << 8) | b);
  }
  units_.size += pairs;
  raw_.erase(0, pairs * 2);
}

template <class Unit>
void TextReader::ReadOn(Pending<Unit>& pending) {
  // Keep only the unfinished line before reading on.
  pending.DropFirst(start_);
  searched_ -= start_;
  start_ = 0;
  Fill();
  // Fill may have dropped a final Ctrl-Z that was already searched.
  searched_ = std::min(searched_, pending.size);
}

template <class Unit>
bool TextReader::NextLine(Pending<Unit>& pending, std::basic_string_view<Unit>& line) {
  for (;;) {
    const std::basic_string_view<Unit> units = pending.Units();
    const size_t lf = FindLF(units, searched_);
    if (lf != std::basic_string_view<Unit>::npos) {
      size_t end = lf;
      if (end > start_ && units[end - 1] == CR) --end;
      line = units.substr(start_, end - start_);
      start_ = searched_ = lf + 1;
      return true;
    }
    searched_ = units.size();
    if (atEnd_) {
      if (start_ == units.size()) return false;
      line = units.substr(start_);
      start_ = searched_ = units.size();
      return true;
    }
    ReadOn(pending);
  }
}

template <class Unit>
bool TextReader::NextLines(Pending<Unit>& pending, std::basic_string_view<Unit>& lines) {
  for (;;) {
    const std::basic_string_view<Unit> units = pending.Units();
    const size_t lf = units.find_last_of(static_cast<Unit>(LF));
    const size_t end =
        atEnd_ ? units.size() : lf == std::basic_string_view<Unit>::npos || lf < start_ ? start_ : lf + 1;
    if (end > start_) {
      lines = units.substr(start_, end - start_);
      start_ = searched_ = end;
      return true;
    }
    if (atEnd_) return false;
    searched_ = units.size();
    ReadOn(pending);
  }
}

bool TextReader::ReadLines(std::string_view& lines) { return NextLines(bytes_, lines); }

bool TextReader::ReadLines(std::u16string_view& lines) { return NextLines(units_, lines); }

bool TextReader::ReadLine(std::string_view& line) { return NextLine(bytes_, line); }

bool TextReader::ReadLine(std::u16string_view& line) { return NextLine(units_, line); }

TextWriter::TextWriter(File& file, TextEncoding encoding)
    : file_(&file), encoding_(encoding), buffer_(TextBufferSize, '\0') {}

TextWriter::TextWriter(std::string& memory, TextEncoding encoding) : memory_(&memory), encoding_(encoding) {}

void TextWriter::Put(const char* data, size_t size) {
  if (size == 0) return;
  if (memory_) {
    memory_->append(data, size);
    return;
  }
  // The buffer goes to the file only when it is full, even in the middle of a line, so that
  // every write but the last starts at a page of the file: the system copies a write that
  // starts inside a page at a fraction of the speed.
  for (size_t room; size > (room = TextBufferSize - used_); data += room, size -= room) {
    std::memcpy(buffer_.data() + used_, data, room);
    used_ = TextBufferSize;
    Flush();
  }
  std::memcpy(buffer_.data() + used_, data, size);
  used_ += size;
}

void TextWriter::WriteRaw(std::string_view bytes) { Put(bytes.data(), bytes.size()); }

void TextWriter::WriteLine(std::string_view line) {
  Put(line.data(), line.size());
  Put("\r\n", 2);
}

void TextWriter::WriteLine(std::u16string_view line) {
  const bool little = encoding_ == TextEncoding::Utf16LE;
  auto put = [&](char16_t unit) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    const char pair[2] = {little ? low : high, little ? high : low};
    Put(pair, 2);
  };
  for (char16_t unit : line) put(unit);
  put(CR);
  put(LF);
}

void TextWriter::WriteLines(std::string_view lines) {
  // In most lists every line already ends in CR LF: one search finds no bare LF, and the lines
  // go out as they are. The byte before a bare LF is no CR, so each search on from just after
  // one takes its start for the start of a line.
  size_t from = 0;
  for (size_t lf; (lf = from + FindBareLineFeed(lines.data() + from, lines.size() - from)) < lines.size(); from = lf + 1) {
    Put(lines.data() + from, lf - from);
    Put("\r\n", 2);
  }
  Put(lines.data() + from, lines.size() - from);
  if (!lines.empty() && lines.back() != '\n') Put("\r\n", 2);
}

void TextWriter::WriteLines(std::u16string_view lines) {
  while (!lines.empty()) {
    const size_t lf = lines.find(LF);
    std::u16string_view line = lines.substr(0, lf);
    if (lf != std::u16string_view::npos && !line.empty() && line.back() == CR) line.remove_suffix(1);
    WriteLine(line);
    lines.remove_prefix(lf == std::u16string_view::npos ? lines.size() : lf + 1);
  }
}

void TextWriter::Flush() {
  if (!file_ || used_ == 0) return;
  file_->Write(buffer_.data(), used_);
  used_ = 0;
}
