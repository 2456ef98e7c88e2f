#include "export/publish_http.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "util/json_read.hpp"
#include "util/unicode.hpp"

namespace quillory::exports {

using nlohmann::json;

net::HttpLimits publish_http_limits(std::chrono::seconds total, std::size_t reply_bound) {
  return {.connect = std::chrono::seconds(15),
          .silence = total,
          .total = total,
          .max_error_body = reply_bound,
          .max_body = reply_bound};
}

std::expected<ReplyText, net::HttpError> send_and_read(net::HttpClient& client,
                                                       const net::HttpRequest& request) {
  int head_status = 0;
  net::HttpCallbacks callbacks{.on_head = [&](const net::HttpResponse& head) {
    head_status = head.status;
    return true;
  }};
  auto reply = client.send(request, {}, callbacks);
  if (reply) return ReplyText{reply->status, util::unicode::replace_ill_formed(reply->body)};
  if (reply.error().kind == net::HttpError::Kind::too_large && head_status != 0)
    return ReplyText{head_status, {}};
  return std::unexpected(reply.error());
}

json json_or_null(std::string_view text) {
  auto value = util::parse_json_value(text);
  return value ? std::move(*value) : json(nullptr);
}

const json* json_at(const json& value, std::initializer_list<std::string_view> keys) {
  const json* at = &value;
  for (std::string_view key : keys) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

std::optional<std::int64_t> json_i64(const json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    auto n = value->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::string> json_text(const json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace quillory::exports
