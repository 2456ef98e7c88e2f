// The router's pure rules: privacy, client building, fingerprints, usage.
#include <gtest/gtest.h>

#include "ai/openai.hpp"
#include "ai/router.hpp"
#include "ai/usage.hpp"

namespace quillory::ai {
namespace {

// Calls the routing helpers directly with hand-made requests and provider records, with no server,
// clock or settings store behind them. The privacy and client-building tests walk tables whose
// rows pair an input with a refusal sentence or an expected result, and the other tests compare
// single values. Inputs are built afresh for each test, so the tests do not depend on each other's
// order. The request made here carries weight in the privacy counts: its second message holds
// nothing but a picture, so taking the pictures out leaves two messages of three.
ChatRequest picture_request() {
  ChatRequest request;
  request.system = "sys";
  request.messages = {{Role::user, {TextPart{"intro"}, ImagePart{"AAAA"}}},
                      {Role::user, {ImagePart{"BBBB"}}},
                      {Role::assistant, {TextPart{"ok"}}}};
  return request;
}

TEST(Privacy, ModeTable) {
  const std::string local_sentence =
      "Local mode never sends anything to a cloud AI provider. Choose Hybrid or Cloud mode, or "
      "route this step to the local model.";
  const std::string hybrid_sentence =
      "Hybrid mode never sends video frames to a cloud provider, so frames must be described by "
      "the local model.";
  struct Case {
    bool cloud;
    records::AiMode mode;
    RouteStep step;
    std::optional<std::string> refusal;
    // The 0 in the refused rows is never read, since the loop moves on after checking the
    // sentence.
    size_t messages;  // when sent
  };
  const Case cases[] = {
      {false, records::AiMode::local, RouteStep::describe_frames, std::nullopt, 3},
      {false, records::AiMode::hybrid, RouteStep::describe_frames, std::nullopt, 3},
      {true, records::AiMode::local, RouteStep::write, local_sentence, 0},
      {true, records::AiMode::hybrid, RouteStep::describe_frames, hybrid_sentence, 0},
      {true, records::AiMode::hybrid, RouteStep::write, std::nullopt, 2},  // pictures stripped
      {true, records::AiMode::cloud, RouteStep::describe_frames, std::nullopt, 3},
  };
  for (const Case& c : cases) {
    // Packs the row into one number for the failure output: 100 for a cloud client, ten times the
    // mode, plus the step. It stays readable as digits while step and mode values are below 10.
    SCOPED_TRACE(static_cast<int>(c.mode) * 10 + static_cast<int>(c.step) + (c.cloud ? 100 : 0));
    auto result = apply_privacy_mode(picture_request(), c.cloud, c.mode, c.step);
    if (c.refusal) {
      // ASSERT leaves the whole test on failure, so error() is never read from a result that holds
      // a request.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), AiError::privacy(*c.refusal));
      continue;
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->messages.size(), c.messages);
    EXPECT_EQ(result->system, "sys");
  }
  // The table only counts messages; this looks inside a stripped request, and uses another step
  // than write to show that the stripping is not tied to that one.
  auto stripped =
      apply_privacy_mode(picture_request(), true, records::AiMode::hybrid, RouteStep::outline);
  ASSERT_TRUE(stripped);
  EXPECT_FALSE(has_images(*stripped));
  EXPECT_EQ(std::get<TextPart>(stripped->messages[0].parts.at(0)).text, "intro");
  // The assistant's message was at index 2 and moves up to 1 because the picture-only message
  // before it is gone.
  EXPECT_EQ(stripped->messages[1].role, Role::assistant);
}

// The name given here appears word for word in the expected sentences below, so the two must
// change together. The defaults describe a provider that lacks nothing but its key.
ProviderConfig provider(ProviderKind kind, std::optional<std::string> base,
                        std::optional<std::string> model = "m1", bool requires_key = true) {
  return {.id = "p1",
          .kind = kind,
          .name = "My AI",
          .base_url = std::move(base),
          .model = std::move(model),
          .vision = false,
          .requires_key = requires_key};
}

TEST(BuildClient, ChecksInOrderAndTheKindsFlags) {
  using K = ProviderKind;
  const std::string key_sentence = "Add an API key for My AI under AI Models.";
  const std::string model_sentence = "Choose a model for My AI under AI Models.";
  const std::string https_sentence =
      "Use an https:// address: the API key must not travel unencrypted to another computer.";
  struct Case {
    ProviderConfig provider;
    std::optional<std::string> key;
    std::optional<std::string> error;  // else built
    // Read only in rows that build a client; the refused rows leave it at its default.
    bool cloud = true;
  };
  // The order shows where a row lacks two things: with neither key nor model, the key is asked for
  // first. A missing key and an empty one are treated alike, and a model or address of spaces
  // counts as not set. Plain http to another computer is refused only when a key would go with it:
  // the same server without a key is built, and counts as cloud.
  const Case cases[] = {
      {provider(K::open_ai, std::nullopt), std::nullopt, key_sentence},
      {provider(K::open_ai, std::nullopt), "", key_sentence},
      {provider(K::open_ai, std::nullopt, "   "), "sk-1", model_sentence},
      {provider(K::open_ai, std::nullopt), "   ", std::nullopt},  // a key of spaces counts
      {provider(K::anthropic, std::nullopt, std::nullopt), std::nullopt, key_sentence},
      {provider(K::gemini, std::nullopt, std::nullopt), "k", model_sentence},
      {provider(K::open_ai_compatible, " "), "k", "Enter the server address for My AI."},
      {provider(K::open_ai_compatible, "http://127.0.0.1:1/v1", "m", false), "", std::nullopt,
       false},
      {provider(K::open_ai_compatible, "http://127.0.0.1:1/v1", "m", true), std::nullopt,
       key_sentence},
      {provider(K::open_ai_compatible, "http://gpu.lan:8080/v1", "m", false), std::nullopt,
       std::nullopt, true},
      // Keys travel over plain http only to this computer.
      {provider(K::open_ai_compatible, "http://gpu.lan:8080/v1"), "k", https_sentence},
      {provider(K::open_ai, "http://gateway.example/v1"), "k", https_sentence},
      {provider(K::anthropic, "http://localhost:9/"), "k", std::nullopt},
      {provider(K::open_ai_compatible, "https://gateway.example/v1"), "k", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider.base_url.value_or("<none>") + " " + c.key.value_or("<no key>"));
    auto built = build_provider_client(c.provider, c.key);
    if (c.error) {
      ASSERT_FALSE(built);
      EXPECT_EQ(built.error(), AiError::other(*c.error));
      continue;
    }
    ASSERT_TRUE(built) << fmt_ai_error(built.error());
    // The client reports the provider's id, not the configured model name m1 or m.
    EXPECT_EQ((*built)->model(), "p1");
    EXPECT_EQ((*built)->is_cloud(), c.cloud);
  }
}

TEST(BuildClient, OpenAiDefaultsAndTokenChoice) {
  auto open_ai = build_provider_client(provider(ProviderKind::open_ai, std::nullopt), "sk-1");
  ASSERT_TRUE(open_ai);
  // The cast gives null for another client type, which the next check catches. The pointer is
  // borrowed: the built result must stay alive while it is used.
  auto* client = dynamic_cast<OpenAiClient*>(open_ai->get());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->base_url(), kOpenAiRoot);
  EXPECT_TRUE(client->form().max_completion_tokens);

  // Both trailing slashes are cut from the address while the host keeps its capitals, and the
  // capitals do not stop it from counting as this computer.
  auto compatible = build_provider_client(
      provider(ProviderKind::open_ai_compatible, "http://LOCALHOST:8080/v1//", "m", false), "");
  ASSERT_TRUE(compatible);
  client = dynamic_cast<OpenAiClient*>(compatible->get());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->base_url(), "http://LOCALHOST:8080/v1");
  EXPECT_FALSE(client->form().max_completion_tokens);
  EXPECT_FALSE(client->is_cloud());
}

TEST(Fingerprint, ChangesWithEveryFieldAndEveryKeyCharacter) {
  ProviderConfig base = provider(ProviderKind::open_ai, std::nullopt);
  std::string original = client_fingerprint(base, "sk-aaaa-1234");
  EXPECT_EQ(client_fingerprint(base, "sk-aaaa-1234"), original);
  // Same masked hint, another key.
  EXPECT_NE(client_fingerprint(base, "sk-bbbb-1234"), original);
  // Two keys of the same length must still differ in the fingerprint.
  EXPECT_NE(client_fingerprint(base, "short"), client_fingerprint(base, "other"));
  EXPECT_NE(client_fingerprint(base, std::nullopt), original);
  EXPECT_EQ(original.find("sk-aaaa"), std::string::npos);  // the key itself is not in it

  // Each edit works on its own copy of the base provider with the key unchanged, so a difference
  // can come only from the one field edited.
  auto changed = [&](auto edit) {
    ProviderConfig p = base;
    edit(p);
    return client_fingerprint(p, "sk-aaaa-1234") != original;
  };
  EXPECT_TRUE(changed([](ProviderConfig& p) { p.id = "p2"; }));
  EXPECT_TRUE(changed([](ProviderConfig& p) { p.kind = ProviderKind::gemini; }));
  EXPECT_TRUE(changed([](ProviderConfig& p) { p.name = "x"; }));
  EXPECT_TRUE(changed([](ProviderConfig& p) { p.base_url = "https://x"; }));
  EXPECT_TRUE(changed([](ProviderConfig& p) { p.model = "m2"; }));
  EXPECT_TRUE(changed([](ProviderConfig& p) { p.vision = true; }));
  EXPECT_TRUE(changed([](ProviderConfig& p) { p.requires_key = false; }));
}

TEST(Usage, RecordsPerModelStepAndLightInFirstSeenOrder) {
  UsageTable table;
  table.record_usage("p1", "write", true, {10, 2, 1, 0});
  table.record_usage("p1", "write", false, {5, 5, 0, 0});
  table.record_usage("p1", "write", true, {1, 1, 0, 3});
  table.record_usage("local", "outline", false, {});
  // The two light calls add up field by field: 10+1, 2+1, 1+0 and 0+3 give 11, 3, 1, 3 with a
  // count of 2. The call between them differs only in the light flag and gets its own record, and
  // a call with no tokens at all is still counted.
  EXPECT_EQ(table.records(), (std::vector<UsageRecord>{{"p1", "write", true, 2, {11, 3, 1, 3}},
                                                       {"p1", "write", false, 1, {5, 5, 0, 0}},
                                                       {"local", "outline", false, 1, {}}}));
}

TEST(Router, StepNamesAndWaitTexts) {
  EXPECT_EQ(route_step_name(RouteStep::describe_frames), "describe_frames");
  EXPECT_EQ(route_step_name(RouteStep::segment), "segment");
  EXPECT_EQ(route_step_name(RouteStep::outline), "outline");
  EXPECT_EQ(route_step_name(RouteStep::write), "write");
  EXPECT_EQ(wait_text(std::chrono::seconds(2)), "2s");
  EXPECT_EQ(wait_text(std::chrono::seconds(60)), "60s");
  // Zero is written in nanoseconds, unlike whole seconds, and the router's retry warnings show it
  // in the same form.
  EXPECT_EQ(wait_text(std::chrono::seconds(0)), "0ns");
}

}  // namespace
}  // namespace quillory::ai
