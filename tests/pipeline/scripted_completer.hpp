// A Completer for tests: answers from a script, records every request.
#pragma once

#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pipeline/common/llm.hpp"

namespace quillory::pipeline {

class ScriptedCompleter : public Completer {
 public:
  using Result = std::expected<ai::ChatReply, ai::AiError>;

  std::deque<Result> replies;  // answered in order; an empty script fails the request
  std::vector<std::pair<ai::RouteStep, ai::ChatRequest>> requests;

  Result complete(ai::RouteStep route, const ai::ChatRequest& request) override {
    requests.emplace_back(route, request);
    if (replies.empty()) return std::unexpected(ai::AiError::other("nothing scripted"));
    Result next = std::move(replies.front());
    replies.pop_front();
    return next;
  }
};

inline ai::ChatReply reply_text(std::string text, std::optional<std::string> finish = "stop") {
  return ai::ChatReply{std::move(text), std::move(finish), {}};
}

// The text of a message of one text part.
inline std::string message_text(const ai::ChatMessage& message) {
  if (message.parts.size() != 1) return "<" + std::to_string(message.parts.size()) + " parts>";
  const auto* part = std::get_if<ai::TextPart>(&message.parts[0]);
  return part ? part->text : "<picture>";
}

}  // namespace quillory::pipeline
