#include "writing/replies.hpp"

#include <limits>
#include <nlohmann/json.hpp>

namespace quillory::writing {

template <class T>
util::json::Read<T> read_reply(const nlohmann::json& value) {
  return util::json::read_json_value<T>(value);
}

util::json::Read<int64_t> PickLineCodec::read(const util::JsonNode& node,
                                              const util::json::ReadContext& ctx) {
  constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
  if (node.kind == util::JsonNode::Kind::unsigned_int) {
    return node.unsigned_int > static_cast<uint64_t>(kLargest)
               ? kLargest
               : static_cast<int64_t>(node.unsigned_int);
  }
  return util::json::Codec<int64_t>::read(node, ctx);
}

// The readers are instantiated here once, so callers do not compile them.
template util::json::Read<TopicsReply> read_reply(const nlohmann::json&);
template util::json::Read<OutlineReply> read_reply(const nlohmann::json&);
template util::json::Read<FramePickReply> read_reply(const nlohmann::json&);
template util::json::Read<IntroConclusionReply> read_reply(const nlohmann::json&);
template util::json::Read<SectionOutput> read_reply(const nlohmann::json&);
template util::json::Read<FastArticle> read_reply(const nlohmann::json&);
template util::json::Read<FaqReply> read_reply(const nlohmann::json&);
template util::json::Read<TranscriptFix> read_reply(const nlohmann::json&);
template util::json::Read<CaptionsReply> read_reply(const nlohmann::json&);
template util::json::Read<ExtrasReply> read_reply(const nlohmann::json&);
template util::json::Read<GroundReply> read_reply(const nlohmann::json&);
template util::json::Read<QuoteReply> read_reply(const nlohmann::json&);
template util::json::Read<Picks> read_reply(const nlohmann::json&);
template util::json::Read<VerdictsReply> read_reply(const nlohmann::json&);
template util::json::Read<ProofreadReply> read_reply(const nlohmann::json&);

}  // namespace quillory::writing
