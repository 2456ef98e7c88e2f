#include "writing/article.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "writing/replies.hpp"

namespace quillory::writing {
namespace fs = std::filesystem;
namespace {

// Unicode White_Space, the one notion of white space of article text; a
// local check until the shared util/unicode facade is available.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the character at `at` and advances past it. A malformed sequence
// counts as one character that is not white space, so counting never stops
// and never splits a valid character.
char32_t next_char(std::string_view text, size_t& at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  size_t length = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 0;
  if (length <= 1 || at + length > text.size()) {
    ++at;
    return length == 1 ? lead : 0xFFFD;
  }
  char32_t c = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  at += length;
  return c;
}

uint64_t count_words(std::string_view text) {
  uint64_t words = 0;
  bool in_word = false;
  for (size_t at = 0; at < text.size();) {
    bool space = is_white_space(next_char(text, at));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

uint64_t count_block_words(const Block& block) {
  struct Counter {
    uint64_t operator()(const Paragraph& b) const { return count_words(b.text); }
    uint64_t operator()(const Figure& b) const { return count_words(b.caption); }
    uint64_t operator()(const List& b) const {
      uint64_t n = 0;
      for (const auto& item : b.items) n += count_words(item);
      return n;
    }
    uint64_t operator()(const Heading& b) const { return count_words(b.text); }
    uint64_t operator()(const Quote& b) const { return count_words(b.text); }
  };
  return std::visit(Counter{}, block);
}

std::string errno_text(int err) { return std::error_code(err, std::system_category()).message(); }

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Stand-in with the contract of util::write_file_atomic until that shared
// helper lands: temporary file in the same folder, flush, rename, flush the
// folder.
std::expected<void, AppError> write_file_atomic(const fs::path& path, std::string_view bytes) {
  auto fail = [&](std::string_view step, int err) {
    return std::unexpected(AppError::internal(
        fmt::format("cannot write \"{}\" ({}): {}", path.string(), step, errno_text(err))));
  };
  fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  Fd file{::mkostemp(temp.data(), O_CLOEXEC)};
  if (file.fd < 0) return fail("create", errno);
  auto failed_after_create = [&](std::string_view step) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(step, err);
  };
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed_after_create("write");
    done += static_cast<size_t>(n);
  }
  if (::fsync(file.fd) != 0) return failed_after_create("flush");
  if (::rename(temp.c_str(), path.c_str()) != 0) return failed_after_create("rename");
  Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0 || ::fsync(dir.fd) != 0) return fail("flush folder", errno);
  return {};
}

}  // namespace

std::expected<Article, util::JsonError> parse_article(std::string_view bytes) {
  return util::json::read_json<Article>(bytes);
}

std::string article_to_json(const Article& article) {
  return util::json::to_json(article, util::JsonStyle::pretty);
}

std::expected<void, AppError> save_article(const fs::path& path, const Article& article) {
  return write_file_atomic(path, article_to_json(article));
}

SectionOutput insert_section_quote(SectionOutput reply) {
  std::optional<QuoteOut> quote = std::move(reply.quote);
  reply.quote.reset();
  if (!quote || count_words(quote->text) == 0) return reply;
  Block block = Quote{std::move(quote->text), quote->timestamp_ms};
  auto paragraph = std::find_if(reply.blocks.begin(), reply.blocks.end(), [](const Block& b) {
    return std::holds_alternative<Paragraph>(b);
  });
  if (paragraph == reply.blocks.end()) {
    reply.blocks.push_back(std::move(block));
  } else {
    reply.blocks.insert(paragraph + 1, std::move(block));
  }
  return reply;
}

uint64_t count_article_words(const Article& article) {
  uint64_t words = count_words(article.intro) + count_words(article.conclusion);
  for (const auto& item : article.faq)
    words += count_words(item.question) + count_words(item.answer);
  for (const auto& section : article.sections) {
    words += count_words(section.heading);
    for (const auto& block : section.blocks) words += count_block_words(block);
  }
  return words;
}

}  // namespace quillory::writing
