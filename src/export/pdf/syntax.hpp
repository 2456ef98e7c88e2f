// The pieces of PDF syntax the writer is made of: numbers, names, text
// strings, Flate compression and the buffered byte output with the object
// offsets the cross-reference table needs.
//
// Numbers never depend on the process locale. Pure functions, and an
// output object owned by one thread.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::exports::pdf {

// At most four decimals, no trailing zeros, no exponent: 595.2756, 12, -0.5.
std::string pdf_number(double value);

// "/Name" with every byte outside "!".."~", and the delimiters, as #xx.
std::string pdf_name(std::string_view name);

// A text string: "(…)" with \, ( and ) escaped when every byte is printable
// ASCII, else "<FEFF…>", the UTF-16BE of the text after a byte-order mark.
std::string pdf_text_string(std::string_view utf8);

// The UTF-16BE code units of one character as hex digits ("00E9", "D83DDE00").
std::string utf16be_hex(char32_t c);

// zlib's compression of the bytes, or a sentence when zlib fails.
std::expected<std::string, std::string> deflate_bytes(std::string_view bytes);

// Bytes collected through an 8 KiB buffer, with numbered objects and the
// cross-reference table and trailer that locate them.
class PdfOutput {
 public:
  void write(std::string_view bytes);
  std::size_t offset() const { return out_.size() + used_; }

  // Object numbers count from 1 in the order they are reserved.
  int reserve_object();
  // Writes "n 0 obj" and notes where object n starts. Requires: n reserved.
  void begin_object(int n);
  void end_object() { write("endobj\n"); }
  // A whole object: the dictionary text.
  void object(int n, std::string_view dictionary);
  // A whole stream object: "<< entries /Length L >>" and the data.
  void stream_object(int n, std::string_view entries, std::string_view data);

  // Writes the table, the trailer (with `trailer_entries` beside /Size)
  // and the end-of-file line, and returns every byte.
  std::string finish(std::string_view trailer_entries);

 private:
  void flush();

  std::string out_;
  std::array<char, 8192> buffer_{};
  std::size_t used_ = 0;
  std::vector<std::size_t> offsets_;  // of object n at n - 1
};

}  // namespace quillory::exports::pdf
