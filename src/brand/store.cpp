#include "brand/store.hpp"

#include "db/settings.hpp"
#include "db/sqlite.hpp"

namespace quillory::brand {
namespace {

constexpr std::string_view kLogTarget = "quillory_lib::brand";

BrandVoices readable_or_empty(const std::optional<std::string>& stored) {
  if (!stored) return {};
  return parse_brand_voices(*stored).value_or(BrandVoices{});
}

// Keeps a stored text that does not read, then replaces it. Requires: a
// transaction is open on `connection`, so both writes land or neither.
std::expected<void, AppError> store(db::Connection& connection, const BrandVoices& voices) {
  auto kept = db::keep_unreadable(
      connection, kBrandVoicesKey,
      [](const std::string& text) { return parse_brand_voices(text).has_value(); }, kLogTarget);
  if (!kept) return kept;
  return db::write_setting(connection, kBrandVoicesKey, serialize_brand_voices(voices));
}

}  // namespace

std::expected<BrandVoices, AppError> load_brand_voices(const db::Pool& pool) {
  auto stored = db::read_setting(pool, kBrandVoicesKey);
  if (!stored) return std::unexpected(stored.error());
  return readable_or_empty(*stored);
}

std::expected<BrandVoices, AppError> update_brand_voices(const db::Pool& pool,
                                                         const BrandVoicesChange& change) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  // The write lock is taken before the read, so no other update can slip in
  // between this load and this save.
  auto transaction = db::Transaction::begin(**connection);
  if (!transaction) return std::unexpected(transaction.error());
  auto stored = db::read_setting(**connection, kBrandVoicesKey);
  if (!stored) return std::unexpected(stored.error());
  BrandVoices voices = readable_or_empty(*stored);
  if (auto changed = change(voices); !changed) return std::unexpected(changed.error());
  if (auto saved = store(**connection, voices); !saved) return std::unexpected(saved.error());
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(committed.error());
  }
  return voices;
}

}  // namespace quillory::brand
