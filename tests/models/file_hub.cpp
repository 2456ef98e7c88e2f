/*
 * Plays the download server: for each served path it registers a handler that looks at the
 * request's Range header and answers with the whole content, the rest of it, or a deliberately
 * wrong reply, depending on the mode. The modes matter only for requests with a usable range;
 * others get a plain full reply.
 */
#include "models/file_hub.hpp"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <vector>

namespace quillory::models::testing {
namespace {

// Accepts only the open form: "bytes=4000-" gives 4000, while "bytes=0-99" or "bytes=12x-" give
// nothing and so lead to a full reply.
std::optional<std::size_t> range_start(const peers::RecordedRequest& request) {
  auto range = request.header("Range");
  if (!range || !range->starts_with("bytes=") || !range->ends_with("-")) return std::nullopt;
  std::size_t start = 0;
  const char* first = range->data() + 6;
  const char* last = range->data() + range->size() - 1;
  if (std::from_chars(first, last, start).ptr != last) return std::nullopt;
  return start;
}

// The last piece may be shorter: 10 000 bytes in pieces of 4096 give 4096, 4096 and 1808. `piece`
// must not be 0, or the loop would not advance.
std::vector<std::string> pieces_of(std::string_view body, std::size_t piece) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < body.size(); at += piece) out.emplace_back(body.substr(at, piece));
  return out;
}

}  // namespace

void FileHub::serve(const std::string& path, std::string content, RangeMode mode,
                    std::size_t piece) {
  // The handler runs on later requests, so it owns the content instead of referring to the
  // argument.
  server_.on({"GET", path}, [content = std::move(content), mode,
                             piece](const peers::RecordedRequest& request) {
    peers::Reply reply;
    reply.headers = {{"Content-Type", "application/octet-stream"}, {"Accept-Ranges", "bytes"}};
    std::optional<std::size_t> start = range_start(request);
    if (start && mode == RangeMode::not_satisfiable) {
      reply.status = 416;
      reply.headers.emplace_back("Content-Range", fmt::format("bytes */{}", content.size()));
      return reply;
    }
    if (start && mode != RangeMode::ignore && *start <= content.size()) {
      // For a start of 4000, `wrong_start` sends from 3999 and says so in Content-Range. At 0
      // there is no earlier byte, and subtracting would wrap around.
      std::size_t from = mode == RangeMode::wrong_start && *start > 0 ? *start - 1 : *start;
      reply.status = 206;
      reply.headers.emplace_back(
          "Content-Range", fmt::format("bytes {}-{}/{}", from, content.size() - 1, content.size()));
      reply.chunks = pieces_of(std::string_view(content).substr(from), piece);
      return reply;
    }
    reply.chunks = pieces_of(content, piece);
    return reply;
  });
}

}  // namespace quillory::models::testing
