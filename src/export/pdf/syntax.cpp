/*
 * Turns values into PDF tokens and gathers a file's bytes with its cross-reference table. The
 * formatting functions keep no state; PdfOutput holds finished bytes, a buffer for small writes,
 * and one offset per object number. Numbers are reserved first, so objects can refer to later
 * ones; beginning an object records its offset, and finish() comes last, turning the offsets into
 * the table.
 */
#include "export/pdf/syntax.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <cmath>
#include <cstring>

#include "util/unicode.hpp"

namespace quillory::exports::pdf {

std::string pdf_number(double value) {
  if (!std::isfinite(value)) return "0";
  // The fixed decimals guarantee a point where stripping zeros stops: 100 goes "100.0000", "100.",
  // "100". A tiny negative such as -0.00001 ends as "-0", hence the last check.
  std::string text = fmt::format("{:.4f}", value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") return "0";
  return text;
}

std::string pdf_name(std::string_view name) {
  std::string out = "/";
  for (unsigned char c : name) {
    // The range test comes first, so a zero byte never reaches strchr, which would match it to the
    // terminator.
    if (c < '!' || c > '~' || std::strchr("()<>[]{}/%#", c) != nullptr) {
      out += fmt::format("#{:02X}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string utf16be_hex(char32_t c) {
  if (c < 0x10000) return fmt::format("{:04X}", static_cast<uint32_t>(c));
  // U+1F600 leaves 0xF600: the upper bits 0x3D give D83D, the low ten 0x200 give DE00.
  uint32_t v = static_cast<uint32_t>(c) - 0x10000;
  return fmt::format("{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
}

std::string pdf_text_string(std::string_view utf8) {
  bool plain = true;
  for (unsigned char c : utf8) plain = plain && c >= 0x20 && c <= 0x7E;
  if (plain) {
    std::string out = "(";
    for (char c : utf8) {
      if (c == '\\' || c == '(' || c == ')') out += '\\';
      out += c;
    }
    return out + ")";
  }
  std::string out = "<FEFF";
  for (util::unicode::Scalar s : util::unicode::scalars(utf8)) out += utf16be_hex(s.value);
  return out + ">";
}

std::expected<std::string, std::string> deflate_bytes(std::string_view bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                     reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                     Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK)
    return std::unexpected(fmt::format("could not compress the PDF ({})", zError(rc)));
  // compress2 has replaced the upper bound in size with the length actually written.
  out.resize(size);
  return out;
}

void PdfOutput::write(std::string_view bytes) {
  // Flushing first keeps the bytes in order and empties the buffer, so a piece of 8192 bytes or
  // more can go straight to out_.
  if (used_ + bytes.size() > buffer_.size()) flush();
  if (bytes.size() >= buffer_.size()) {
    out_.append(bytes);
    return;
  }
  std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void PdfOutput::flush() {
  out_.append(buffer_.data(), used_);
  used_ = 0;
}

int PdfOutput::reserve_object() {
  offsets_.push_back(0);
  return static_cast<int>(offsets_.size());
}

void PdfOutput::begin_object(int n) {
  offsets_[static_cast<std::size_t>(n - 1)] = offset();
  write(fmt::format("{} 0 obj\n", n));
}

void PdfOutput::object(int n, std::string_view dictionary) {
  begin_object(n);
  write(dictionary);
  write("\n");
  end_object();
}

void PdfOutput::stream_object(int n, std::string_view entries, std::string_view data) {
  begin_object(n);
  // /Length counts the data alone, not the newline put before endstream.
  write(fmt::format("<< {} /Length {} >>\nstream\n", entries, data.size()));
  write(data);
  write("\nendstream\n");
  end_object();
}

std::string PdfOutput::finish(std::string_view trailer_entries) {
  // Taken before the table is written, since startxref must point at the word xref.
  const std::size_t table = offset();
  write(fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets_.size() + 1));
  for (std::size_t at : offsets_) write(fmt::format("{:010} 00000 n \n", at));
  write(fmt::format("trailer\n<< /Size {} {} >>\nstartxref\n{}\n%%EOF\n", offsets_.size() + 1,
                    trailer_entries, table));
  flush();
  return std::move(out_);
}

}  // namespace quillory::exports::pdf
