// Small stand-ins for the router's collaborators in tests that route model
// calls to a loopback server: the "ai" settings held in memory, a key store
// with no keys, and a local client that must not be asked.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ai/client.hpp"
#include "ai/keys.hpp"
#include "ai/router.hpp"

namespace quillory::testing {

struct StoredSettings final : ai::AiSettingsSource {
  std::optional<std::string> text;
  std::optional<std::string> hints;  // "ai_key_hints"
  std::expected<std::optional<std::string>, AppError> read_ai_setting() override { return text; }
  std::expected<std::optional<std::string>, AppError> read_key_hints_setting() override {
    return hints;
  }
};

struct NoKeys final : ai::KeyStore {
  std::expected<std::optional<ai::StoredKey>, std::string> get(std::string_view) override {
    return std::nullopt;
  }
  std::expected<void, std::string> set(std::string_view, std::string_view,
                                       std::string_view) override {
    return {};
  }
  std::expected<void, std::string> remove(std::string_view) override { return {}; }
};

// The local route is never taken where this is used; it fails loudly if it is.
struct UnusedLocal final : ai::ModelClient {
  std::string model() const override { return "local"; }
  bool is_cloud() const override { return false; }
  ai::ClientCapabilities capabilities() const override { return {}; }
  std::expected<ai::ChatReply, ai::AiError> complete(const ai::ChatRequest&, const ai::DeltaFn&,
                                                     const util::CancelToken&,
                                                     const ai::NoticeFn& = {}) override {
    ADD_FAILURE() << "the local client was asked";
    return std::unexpected(ai::AiError::other("local"));
  }
  std::expected<std::vector<std::string>, ai::AiError> list_models() override {
    return std::vector<std::string>{};
  }
};

}  // namespace quillory::testing
