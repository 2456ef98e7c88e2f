// The brand voice store: every voice kept as one compact JSON value under
// the setting "brand_voices".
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
#include <string_view>

#include "brand/voice.hpp"
#include "db/pool.hpp"
#include "error.hpp"

namespace quillory::brand {

inline constexpr std::string_view kBrandVoicesKey = "brand_voices";

// The stored voices; the empty value when there are none or they do not
// read. internal with the database's text on failure.
std::expected<BrandVoices, AppError> load_brand_voices(const db::Pool& pool);

// A change to the loaded voices, made in place; an error cancels the save.
using BrandVoicesChange = std::function<std::expected<void, AppError>(BrandVoices&)>;

// Loads the voices, applies `change` and saves the result, all under one
// write transaction; no other update runs in between. Returns what was
// saved. The change's own error, or internal with the database's text,
// leaves the stored value unchanged. Requires: `change` does not use the
// pool (the transaction holds the database's write lock).
std::expected<BrandVoices, AppError> update_brand_voices(const db::Pool& pool,
                                                         const BrandVoicesChange& change);

}  // namespace quillory::brand
