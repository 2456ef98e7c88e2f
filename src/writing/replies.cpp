/*
 * Reads an already parsed reply value into its record, then flattens the texts that must stay on
 * one line. read_reply runs the field-table reader and, only when that succeeds, calls the
 * one_line_fields overload for the record's type. The template's body is visible only here, so
 * other source files can use it just for the records instantiated at the end.
 */
#include "writing/replies.hpp"

#include <limits>
#include <nlohmann/json.hpp>
#include <variant>

#include "util/text.hpp"

namespace quillory::writing {

namespace {

// Titles, headings, captions and descriptions are shown and sent as one
// line: a line break, control or direction override a model wrote in one
// would end a front matter block early or reshape what a site shows.
void one_line(std::string& text) { text = util::one_line(text); }

// Other block kinds pass through untouched, line breaks included, since get_if gives null for
// them.
void one_line_blocks(std::vector<Block>& blocks) {
  for (Block& block : blocks) {
    if (auto* heading = std::get_if<Heading>(&block)) one_line(heading->text);
    if (auto* figure = std::get_if<Figure>(&block)) {
      one_line(figure->caption);
      one_line(figure->alt);
    }
  }
}

void one_line_fields(TopicsReply& reply) {
  for (TopicReply& topic : reply.topics) one_line(topic.title);
}
void one_line_fields(OutlineReply& reply) {
  one_line(reply.title);
  for (OutlineSectionReply& section : reply.sections) one_line(section.heading);
}
void one_line_fields(IntroConclusionReply& reply) {
  // The list holds pointers because a braced list of strings would hold copies, and the flattened
  // texts would be lost.
  for (std::string* text : {&reply.title, &reply.meta_title, &reply.meta_description})
    one_line(*text);
}
// The quote's text is left as it was read.
void one_line_fields(SectionOutput& reply) {
  one_line(reply.heading);
  one_line_blocks(reply.blocks);
}
void one_line_fields(FastArticle& reply) {
  for (std::string* text : {&reply.title, &reply.meta_title, &reply.meta_description})
    one_line(*text);
  for (FastSection& section : reply.sections) {
    one_line(section.heading);
    one_line_blocks(section.blocks);
  }
}
// Replies without such texts.
template <class T>
void one_line_fields(T&) {}

}  // namespace

template <class T>
util::json::Read<T> read_reply(const nlohmann::json& value) {
  auto read = util::json::read_json_value<T>(value);
  // An exact non-template overload wins over the empty template. A new record with a title or
  // heading therefore needs its own overload above; without one it still compiles and its texts
  // stay unflattened.
  if (read) one_line_fields(*read);
  return read;
}

util::json::Read<int64_t> PickLineCodec::read(const util::JsonNode& node,
                                              const util::json::ReadContext& ctx) {
  constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
  if (node.kind == util::JsonNode::Kind::unsigned_int) {
    // Compared as unsigned, because a cast first would turn 9223372036854775808 into a negative
    // number. That value gives 9223372036854775807 instead, while 12 stays 12.
    return node.unsigned_int > static_cast<uint64_t>(kLargest)
               ? kLargest
               : static_cast<int64_t>(node.unsigned_int);
  }
  // Any other kind of node, such as a string, gets the ordinary int64_t reader and its errors.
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
// Only the outermost record needs a line here: Correction is read inside ProofreadReply through
// its own field table.
template util::json::Read<ProofreadReply> read_reply(const nlohmann::json&);

}  // namespace quillory::writing
