#pragma once
// Line-by-line text files, read and written by the add-on list's rules:
// - a line ends at LF or at CR LF; the line end is not part of the line, and a CR that is not
//   followed by LF stays in its line as the byte it is;
// - a last line without a line end is still a line; a Ctrl-Z that is the file's very last
//   byte is dropped, any other is an ordinary byte;
// - every line is written followed by CR LF;
// - a file that starts with a UTF-16 byte-order mark is read and written in 16-bit code units
//   of that byte order (the mark stays at the start of the first line); any other file is
//   8-bit text, its bytes unchanged.
// Both sides stream through a fixed buffer: only the longest line is ever held whole.

#include <cstddef>
#include <string>
#include <string_view>

#include "Files.h"

enum class TextEncoding { Bytes, Utf16LE, Utf16BE };

constexpr size_t TextBufferSize = 64 * 1024;

class TextReader {
 public:
  // Raises EInOutError when the first read fails.
  explicit TextReader(File& file);
  explicit TextReader(std::string_view bytes);

  TextEncoding Encoding() const { return encoding_; }

  // Each returns false at the end of the input. The line stays valid until the next call.
  // The 8-bit form serves Bytes, the 16-bit form the UTF-16 encodings.
  bool ReadLine(std::string_view& line);
  bool ReadLine(std::u16string_view& line);

  // The same input a run of whole lines at a time, line ends included: everything up to the
  // last LF that has been read, or, at the end of the input, what is left of the last line.
  // For copying at speed the lines that need no look of their own.
  bool ReadLines(std::string_view& lines);
  bool ReadLines(std::u16string_view& lines);

  // A UTF-16 file of odd length ends in a byte that is no code unit: it is kept here, once
  // the last line has been read, so that the caller can carry it over rather than lose it.
  std::string_view TrailingByte() const { return trailingByte_; }

 private:
  // The units read and not yet handed out, at the start of a buffer that only ever grows: it
  // is filled by the reads themselves, with nothing written to it before.
  template <class Unit>
  struct Pending {
    std::basic_string<Unit> buffer;  // its size is the room
    size_t size = 0;
    std::basic_string_view<Unit> Units() const { return {buffer.data(), size}; }
    // Room for count more units after the pending ones.
    Unit* Room(size_t count);
    void DropFirst(size_t count);
  };

  template <class Unit>
  bool NextLine(Pending<Unit>& pending, std::basic_string_view<Unit>& line);
  template <class Unit>
  bool NextLines(Pending<Unit>& pending, std::basic_string_view<Unit>& lines);
  template <class Unit>
  void ReadOn(Pending<Unit>& pending);
  // Reads the next chunk and appends its units; false at the end of the input.
  bool Fill();
  // Takes the bytes at the units' room as units, keeping an odd last byte for the next chunk.
  void TakeUnits(size_t bytes);
  size_t ReadRaw(char* buffer, size_t size);

  File* file_ = nullptr;
  std::string_view memory_;
  TextEncoding encoding_ = TextEncoding::Bytes;
  std::string raw_;  // the first chunk, read before the encoding is known
  Pending<char> bytes_;
  Pending<char16_t> units_;
  size_t start_ = 0;      // first unit not yet handed out
  size_t searched_ = 0;   // units before this hold no LF
  bool sniffed_ = false;
  bool atEnd_ = false;
  // The byte of an odd chunk that waits for its partner, and at the end the file's odd last byte.
  std::string trailingByte_;
};

class TextWriter {
 public:
  TextWriter(File& file, TextEncoding encoding);
  TextWriter(std::string& memory, TextEncoding encoding);

  // Each writes the line followed by CR LF; the 8-bit form for Bytes, the 16-bit form otherwise.
  void WriteLine(std::string_view line);
  void WriteLine(std::u16string_view line);
  // Writes lines as ReadLines hands them out, each followed by CR LF in place of its own line
  // end; a CR LF already there stays as it is.
  void WriteLines(std::string_view lines);
  void WriteLines(std::u16string_view lines);
  // Bytes that are no text, carried over as they are.
  void WriteRaw(std::string_view bytes);
  // Hands what is buffered to the file; raises EInOutError. Nothing is written on destruction,
  // so that a run that failed leaves no more behind than it had written.
  void Flush();

 private:
  // Hands size bytes from data to the buffer through copy(from, to, size).
  template <class Copy>
  void PutWith(const char* data, size_t size, Copy copy);
  void Put(const char* data, size_t size);
  // Units in the byte order of the encoding.
  void Put(const char16_t* units, size_t count);
  template <class Unit>
  void PutLine(std::basic_string_view<Unit> line);
  template <class Unit>
  void PutLines(std::basic_string_view<Unit> lines);
  File* file_ = nullptr;
  std::string* memory_ = nullptr;
  TextEncoding encoding_;
  std::string buffer_;
  size_t used_ = 0;  // bytes of buffer_ that wait for the file
};
