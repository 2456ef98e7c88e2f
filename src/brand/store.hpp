// The brand voice store: every voice kept as one compact JSON value under
// the setting "brand_voices", and the readers of a single voice that the
// save command uses for its argument.
//
// A missing value, or one that does not read, counts as no voices and no
// default; loading never writes. Every change goes through
// update_brand_voices, which loads, changes and saves under one BEGIN
// IMMEDIATE transaction, so two commands changing the voices at once never
// lose each other's work. Before any save replaces a stored text that does
// not read, that text is kept under "brand_voices.unreadable" and a warning
// is logged (target quillory_lib::brand). Nothing is kept in memory.
// Blocking; any thread.
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "brand/voice.hpp"
#include "db/pool.hpp"
#include "error.hpp"
#include "util/json_read.hpp"

namespace quillory::brand {

inline constexpr std::string_view kBrandVoicesKey = "brand_voices";

// The stored voices; the empty value when there are none or they do not
// read. internal with the database's text on failure.
std::expected<BrandVoices, AppError> load_brand_voices(const db::Pool& pool);

// Replaces the stored value with `voices`. internal with the database's
// text on failure; the stored value is then unchanged.
std::expected<void, AppError> save_brand_voices(const db::Pool& pool, const BrandVoices& voices);

// A change to the loaded voices, made in place; an error cancels the save.
using BrandVoicesChange = std::function<std::expected<void, AppError>(BrandVoices&)>;

// Loads the voices, applies `change` and saves the result, all under one
// write transaction; no other update runs in between. Returns what was
// saved. The change's own error, or internal with the database's text,
// leaves the stored value unchanged. Requires: `change` does not use the
// pool (the transaction holds the database's write lock).
std::expected<BrandVoices, AppError> update_brand_voices(const db::Pool& pool,
                                                         const BrandVoicesChange& change);

// A command argument read as one voice: from an object by key, or from an
// array by position (id and name first; missing trailing fields take their
// defaults, more than eight is an error). Values read as from any parsed
// value: no positions in the errors, a repeated key keeps the later value.
// Another kind of value is an invalid-type error.
std::expected<BrandVoice, util::JsonError> read_brand_voice_map(const nlohmann::json& object);
std::expected<BrandVoice, util::JsonError> read_brand_voice_seq(const nlohmann::json& array);

}  // namespace quillory::brand
