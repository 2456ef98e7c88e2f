// Strict reply schemas of the model steps, built by code.
//
// Every builder returns a new generic JSON value that the caller owns; two
// values from one builder are equal and independent. Every object node is
// closed: all properties required (in the order the reply is described),
// "additionalProperties" false. The keywords used are exactly "type",
// "properties", "required", "additionalProperties", "items", "maxItems",
// "enum", "anyOf" and "minimum"; every number in a schema is a JSON integer.
// Written through util::write_json the keys come out in byte order while
// "required", "enum" and "anyOf" keep their order.
//
// Run-time enumerations (frame ids) list the caller's values in the caller's
// order, duplicates kept; no values gives "enum": [], which accepts nothing.
// Pure functions without shared state: any thread may call them at once, and
// none fails.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>

namespace quillory::writing {

// Fragments shared by the reply schemas.
nlohmann::json string_schema();                   // {"type":"string"}
nlohmann::json tag_schema(std::string_view tag);  // {"enum":[tag],"type":"string"}
nlohmann::json number_schema();                   // {"minimum":0,"type":"number"}

// Gathering steps: "faq", "facts", "picks", "extras".
nlohmann::json faq_schema();
nlohmann::json facts_schema();
nlohmann::json picks_schema();
nlohmann::json extras_schema();

// Planning: "topics", "keyword" (translation request, not validated), "outline".
nlohmann::json topics_schema();
nlohmann::json keyword_schema();
nlohmann::json outline_schema();

// One written section ("section"). Without frame ids there is no figure
// variant. The limited form adds "maxItems": limit to "blocks"; it is the
// form the section steps send.
nlohmann::json section_schema(std::span<const std::string> frame_ids);
nlohmann::json section_schema_limited(std::span<const std::string> frame_ids, uint64_t limit);

// Review, check and choice replies: "verdicts", "grounding", "proofread",
// "frame_pick", "prices" (sent, never validated), "quote_check".
nlohmann::json verdicts_schema();
nlohmann::json ground_schema();
nlohmann::json proofread_schema();
nlohmann::json frame_pick_schema(std::span<const std::string> frame_ids);
nlohmann::json price_read_schema();
nlohmann::json quote_check_schema();

// The one-call fast article, the article framing ("intro_conclusion",
// "audit_framing"), frame regions to hide ("regions", sent, never
// validated) and the transcript fix.
nlohmann::json fast_article_schema();
nlohmann::json article_meta_schema();
nlohmann::json frame_locate_schema();
nlohmann::json transcript_fix_schema();
// "captions": a list of texts.
nlohmann::json captions_schema();

}  // namespace quillory::writing
