/*
 * Registers the default answers of a scripted REST interface on a loopback server and reads the
 * recorded requests back for the checks. The constructor passes every default through answer(),
 * which puts the account check in front of the handler. reply() queues on the server directly, so
 * a queued reply goes out without that check.
 */
#include "peers/wordpress_fake.hpp"

#include "peers/images_fake.hpp"

namespace quillory::peers {

using nlohmann::json;

WordPressFake::WordPressFake(std::string username, std::string password)
    : authorization_("Basic " + ImagesFake::base64(username + ":" + password)) {
  // The handlers run after the constructor has returned, so those that need the address hold their
  // own copy of this local.
  std::string base = base_url();
  answer("POST", "media", [this, base](const RecordedRequest& request) {
    // Post-increment on an atomic: the first upload gets 100, the next 101, even when requests
    // overlap.
    json body = {{"id", next_media_++},
                 {"source_url", base + "/wp-content/uploads/" + upload_name(request)}};
    return Reply::json(201, body.dump());
  });
  answer("POST", "media/*", [](const RecordedRequest&) { return Reply::json(200, "{}"); });
  answer("POST", "tags", [this](const RecordedRequest&) {
    return Reply::json(201, json({{"id", next_tag_++}}).dump());
  });
  answer("POST", "posts", [base](const RecordedRequest& request) {
    json sent = json_body(request);
    // An object sent without a status is answered with an empty one.
    json body = {{"id", 77}, {"link", base + "/?p=77"}, {"status", sent.value("status", "")}};
    return Reply::json(201, body.dump());
  });
  answer("POST", "posts/*", [](const RecordedRequest&) { return Reply::json(200, "{}"); });
  answer("GET", "posts/*", [base](const RecordedRequest&) {
    return Reply::json(200, json({{"status", "future"}, {"link", base + "/?p=77"}}).dump());
  });
  answer("GET", "users/me", [](const RecordedRequest&) {
    return Reply::json(200, json({{"id", 1}, {"name", kName}}).dump());
  });
}

void WordPressFake::answer(std::string method, const std::string& path, Handler handler) {
  // server_ is declared last and so destroyed first, while the counters and authorization_ that
  // these handlers use still exist.
  server_.on(rest(std::move(method), path), [this, handler = std::move(handler)](
                                                const RecordedRequest& request) {
    if (!authorized(request)) {
      return Reply::json(401, R"({"code":"incorrect_password","message":"The password is wrong.",)"
                              R"("data":{"status":401}})");
    }
    return handler(request);
  });
}

void WordPressFake::reply(std::string method, const std::string& path, Reply reply) {
  server_.enqueue(rest(std::move(method), path), std::move(reply));
}

std::vector<RecordedRequest> WordPressFake::requests(const std::string& method,
                                                     const std::string& path) const {
  std::vector<RecordedRequest> out;
  Route route = rest(method, path);
  for (auto& request : server_.requests()) {
    if (route.matches(request)) out.push_back(std::move(request));
  }
  return out;
}

bool WordPressFake::authorized(const RecordedRequest& request) const {
  // A missing header is an empty optional, which never equals a string, so it counts as not
  // authorized.
  return request.header("Authorization") == authorization_;
}

std::string WordPressFake::upload_name(const RecordedRequest& request) {
  std::string disposition = request.header("Content-Disposition").value_or("");
  constexpr std::string_view kLead = "attachment; filename=\"";
  if (!disposition.starts_with(kLead) || !disposition.ends_with('"')) return {};
  // For attachment; filename="a.jpg" the lead is 22 of 28 characters, so 28 - 22 - 1 = 5 are kept:
  // a.jpg.
  return disposition.substr(kLead.size(), disposition.size() - kLead.size() - 1);
}

json WordPressFake::json_body(const RecordedRequest& request) {
  return json::parse(request.body, nullptr, /*allow_exceptions=*/false);
}

}  // namespace quillory::peers
