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

// Whether the units of the encoding are stored in the other byte order than this processor's.
bool NeedsTurning(TextEncoding encoding) {
  return (encoding == TextEncoding::Utf16LE) != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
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
  size_t count;
  if (!sniffed_) {
    // The first chunk tells the encoding: 8-bit text stays where it was read, UTF-16 is moved
    // to the units.
    raw_.resize(TextBufferSize);
    count = ReadRaw(raw_.data(), TextBufferSize);
    raw_.resize(count);
    sniffed_ = true;
    encoding_ = EncodingFromMark(raw_);
    if (encoding_ == TextEncoding::Bytes) {
      bytes_.buffer.swap(raw_);
      bytes_.size = bytes_.buffer.size();
    } else {
      std::memcpy(units_.Room(count / 2 + 1), raw_.data(), count);
      TakeUnits(count);
    }
  } else if (encoding_ == TextEncoding::Bytes) {
    count = ReadRaw(bytes_.Room(TextBufferSize), TextBufferSize);
    bytes_.size += count;
  } else {
    // Read straight into the units' room, after the byte that an odd chunk left over.
    char* room = reinterpret_cast<char*>(units_.Room(TextBufferSize / 2 + 1));
    const size_t odd = trailingByte_.size();
    std::memcpy(room, trailingByte_.data(), odd);
    count = ReadRaw(room + odd, TextBufferSize);
    TakeUnits(odd + count);
  }
  if (count > 0) return true;

  atEnd_ = true;
  // Only a Ctrl-Z that is the very last byte of the file is dropped.
  if (trailingByte_.empty()) {
    if (bytes_.size > 0 && bytes_.buffer[bytes_.size - 1] == CtrlZ) --bytes_.size;
    if (units_.size > 0 && units_.buffer[units_.size - 1] == CtrlZ) --units_.size;
  }
  return false;
}

void TextReader::TakeUnits(size_t bytes) {
  char16_t* units = units_.buffer.data() + units_.size;
  const size_t pairs = bytes / 2;
  if (NeedsTurning(encoding_)) TurnUnits(reinterpret_cast<const char*>(units), reinterpret_cast<char*>(units), pairs);
  units_.size += pairs;
  trailingByte_.assign(reinterpret_cast<const char*>(units + pairs), bytes % 2);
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

template <class Copy>
void TextWriter::PutWith(const char* data, size_t size, Copy copy) {
  if (size == 0) return;
  if (memory_) {
    const size_t old = memory_->size();
    memory_->resize(old + size);
    copy(data, memory_->data() + old, size);
    return;
  }
  // The buffer goes to the file only when it is full, even in the middle of a line, so that
  // every write but the last starts at a page of the file: the system copies a write that
  // starts inside a page at a fraction of the speed.
  for (size_t room; size > (room = TextBufferSize - used_); data += room, size -= room) {
    copy(data, buffer_.data() + used_, room);
    used_ = TextBufferSize;
    Flush();
  }
  copy(data, buffer_.data() + used_, size);
  used_ += size;
}

void TextWriter::Put(const char* data, size_t size) {
  PutWith(data, size, [](const char* from, char* to, size_t count) { std::memcpy(to, from, count); });
}

void TextWriter::WriteRaw(std::string_view bytes) { Put(bytes.data(), bytes.size()); }

void TextWriter::Put(const char16_t* units, size_t count) {
  const char* bytes = reinterpret_cast<const char*>(units);
  if (!NeedsTurning(encoding_)) {
    Put(bytes, count * sizeof(char16_t));
    return;
  }
  // Turned on their way into the buffer. Only whole units go before the odd last byte of a
  // list, so the buffer's room is always a whole number of units.
  PutWith(bytes, count * sizeof(char16_t),
          [](const char* from, char* to, size_t size) { TurnUnits(from, to, size / sizeof(char16_t)); });
}

template <class Unit>
void TextWriter::PutLine(std::basic_string_view<Unit> line) {
  static constexpr Unit lineEnd[] = {CR, LF};
  Put(line.data(), line.size());
  Put(lineEnd, 2);
}

template <class Unit>
void TextWriter::PutLines(std::basic_string_view<Unit> lines) {
  // In most lists every line already ends in CR LF: one search finds no bare LF, and the lines
  // go out as they are. The unit before a bare LF is no CR, so each search on from just after
  // one takes its start for the start of a line.
  size_t from = 0;
  for (size_t lf; (lf = from + FindBareLineFeed(lines.data() + from, lines.size() - from)) < lines.size(); from = lf + 1) {
    PutLine(lines.substr(from, lf - from));
  }
  if (from == lines.size()) return;
  if (lines.back() == LF) {
    Put(lines.data() + from, lines.size() - from);
  } else {
    PutLine(lines.substr(from));
  }
}

void TextWriter::WriteLine(std::string_view line) { PutLine(line); }

void TextWriter::WriteLine(std::u16string_view line) { PutLine(line); }

void TextWriter::WriteLines(std::string_view lines) { PutLines(lines); }

void TextWriter::WriteLines(std::u16string_view lines) { PutLines(lines); }

void TextWriter::Flush() {
  if (!file_ || used_ == 0) return;
  file_->Write(buffer_.data(), used_);
  used_ = 0;
}
