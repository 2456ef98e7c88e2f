/*
 * Answers update checks and package downloads from one scripted state. The setters replace that
 * state under the lock, and the two reply builders, registered as routes in the constructor, read
 * it under the same lock for each request. A check looks first for a scripted failure, then for an
 * offer, and otherwise says there is no update.
 */
#include "peers/update_server.hpp"

#include <nlohmann/json.hpp>

namespace quillory::peers {

UpdateServer::UpdateServer() {
  server_.on({"GET", "/api/updates/*"}, [this](const RecordedRequest&) { return check_reply(); });
  server_.on({"GET", "/packages/*"}, [this](const RecordedRequest&) { return package_reply(); });
}

std::string UpdateServer::endpoint() const {
  return server_.base_url() + "/api/updates/{{target}}/{{arch}}/{{current_version}}";
}

std::string UpdateServer::package_url(std::string_view version) const {
  return server_.base_url() + "/packages/" + package_file(version);
}

std::string UpdateServer::package_file(std::string_view version) {
  return "quillory-" + std::string(version);
}

void UpdateServer::offer_nothing() {
  std::lock_guard lock(mu_);
  offered_.reset();
  failure_.reset();
}

void UpdateServer::offer(OfferedUpdate update) {
  std::lock_guard lock(mu_);
  offered_ = std::move(update);
  failure_.reset();
}

void UpdateServer::fail_checks(int status, std::string body) {
  std::lock_guard lock(mu_);
  // The offer is left in place: checks now fail, but its package can still be downloaded.
  failure_ = {status, std::move(body)};
}

Reply UpdateServer::check_reply() const {
  std::lock_guard lock(mu_);
  if (failure_) return Reply::text(failure_->first, failure_->second);
  if (!offered_) return Reply{.status = 204};
  // Missing notes or date appear as null, whereas a missing signature leaves its key out
  // altogether.
  nlohmann::json manifest{{"version", offered_->version},
                          {"notes", offered_->notes ? nlohmann::json(*offered_->notes) : nullptr},
                          {"pub_date", offered_->date ? nlohmann::json(*offered_->date) : nullptr},
                          {"url", offered_->url.value_or(package_url(offered_->version))}};
  if (offered_->signature) manifest["signature"] = *offered_->signature;
  return Reply::json(200, manifest.dump());
}

Reply UpdateServer::package_reply() const {
  std::lock_guard lock(mu_);
  if (!offered_) return Reply::text(404, "no update is offered");
  Reply reply{.status = 200, .headers = {{"Content-Type", "application/octet-stream"}}};
  const auto& bytes = offered_->package;
  // A piece size of 0 means one piece; used as it is, the loop below would never advance.
  const std::size_t piece = offered_->piece_bytes == 0 ? bytes.size() : offered_->piece_bytes;
  // The last piece may be shorter: 10 bytes in pieces of 4 go out as 4, 4 and 2. The pieces are
  // copies, so a later offer does not change a reply already built.
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    reply.chunks.push_back(bytes.substr(at, piece));
  reply.framing = offered_->announce_length ? Framing::content_length : Framing::chunked;
  reply.pace = offered_->pace;
  reply.stall_after = offered_->stall_after;
  reply.gate = offered_->gate;
  return reply;
}

}  // namespace quillory::peers
