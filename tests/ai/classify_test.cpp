/*
 * Feeds failed HTTP responses and ready-made errors through the error path and compares the
 * results with tables of exact values. On that path the status, the Retry-After header and the
 * body decide the error, a KeyScrubber cuts the API key out of its message, and two formatters
 * turn the error into a technical text and a sentence for the user. The tests share no state, so
 * each can run alone. The expected wording is compared whole, so rewording a sentence in the
 * program means changing its row here.
 */
#include "ai/classify.hpp"

#include <gtest/gtest.h>

#include <array>

#include "ai/ai_error.hpp"

namespace quillory::ai {
namespace {

net::HttpResponse reply(int status, std::string body, std::vector<net::HttpHeader> headers = {}) {
  return {.status = status, .headers = std::move(headers), .body = std::move(body)};
}

TEST(Classify, RetryAfter) {
  struct Case {
    std::string_view value;
    std::optional<int64_t> seconds;
  };
  // Only whole seconds count: blanks around the number and a leading plus are accepted, while a
  // sign alone, a fraction, an HTTP date or a stray control character gives no wait. The
  // twenty-digit row is 2^64, one more than an unsigned 64-bit integer holds, so an overflow must
  // give nothing rather than wrap to 0.
  for (auto c : std::to_array<Case>({
           {"30", 30},
           {" 7 ", 7},
           {"+5", 5},
           {"-1", std::nullopt},
           {"+", std::nullopt},
           {"-", std::nullopt},
           {"", std::nullopt},
           {"1.5", std::nullopt},
           {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
           {"18446744073709551616", std::nullopt},
           {"3\x7f", std::nullopt},
       })) {
    SCOPED_TRACE(c.value);
    auto got = parse_retry_after(c.value);
    EXPECT_EQ(got.has_value(), c.seconds.has_value());
    // The values are compared only when both sides have one; a difference in presence has already
    // been reported by the check above.
    if (got && c.seconds) {
      EXPECT_EQ(got->count(), *c.seconds);
    }
  }
}

TEST(Classify, StatusAndQuotaTable) {
  struct Case {
    net::HttpResponse response;
    AiError error;
  };
  // Wording about quota or credit outranks the status: the first two rows are a 429 and a 400, yet
  // both become auth errors, and letter case does not matter. Otherwise 401 and 403 give auth, 429
  // gives rate_limited, 408 and 503 give provider with the status in front, and the remaining 302,
  // 400 and 404 rows give rejected. The message may sit at several places in the JSON, also inside
  // an array; a body with none is quoted as it came, but an empty message stays empty.
  for (const auto& c : std::to_array<Case>({
           {reply(429,
                  R"({"error":{"message":"You exceeded your quota","code":"insufficient_quota"}})"),
            AiError::auth("You exceeded your quota")},
           {reply(400, "Your Credit Balance Is Too Low to continue"),
            AiError::auth("Your Credit Balance Is Too Low to continue")},
           {reply(401, R"({"error":"bad key"})"), AiError::auth("bad key")},
           {reply(403, ""), AiError::auth("")},
           {reply(429, "slow down", {{"Retry-After", "30"}}),
            AiError::rate_limited(std::chrono::seconds(30))},
           {reply(429, "slow down", {{"retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"}}),
            AiError::rate_limited(std::nullopt)},
           {reply(503, "upstream down"), AiError::provider("HTTP 503: upstream down")},
           {reply(503, R"({"error":{"message":"overloaded"}})"),
            AiError::provider("HTTP 503: overloaded")},
           {reply(408, "slow"), AiError::provider("HTTP 408: slow")},
           {reply(404, "<html>nope</html>"), AiError::rejected("<html>nope</html>")},
           {reply(400, R"({"message":"bad","detail":"worse"})"), AiError::rejected("bad")},
           {reply(302, R"({"detail":"moved"})"), AiError::rejected("moved")},
           {reply(400, R"([{"error":{"message":"in array"}}])"), AiError::rejected("in array")},
           {reply(400, R"({"error":{"code":5}})"), AiError::rejected(R"({"error":{"code":5}})")},
           {reply(400, R"({"error":{"message":""}})"), AiError::rejected("")},
           // A quoted key never leaves, in its stored form or trimmed.
           {reply(429, R"({"error":{"message":"key sk-live-42 \n: no credits remaining"}})"),
            AiError::auth("key [key]: no credits remaining")},
           {reply(401, R"({"error":"Incorrect API key provided: sk-live-42"})"),
            AiError::auth("Incorrect API key provided: [key]")},
           {reply(503, "sk-live-42 \n sk-live-42"), AiError::provider("HTTP 503: [key] [key]")},
           {reply(400, "bad key: sk-live-42"), AiError::rejected("bad key: [key]")},
       })) {
    SCOPED_TRACE(c.response.body);
    // The key is given with blanks around it, as it might be stored. In the row with a JSON "\n"
    // the message has to be decoded before scrubbing: only then does the key with its trailing
    // space and newline match as one piece, leaving "[key]:" with no gap.
    EXPECT_EQ(classify_http_error(c.response, KeyScrubber("  sk-live-42 \n")), c.error);
  }
  // Without a key the same text passes unchanged, so the cuts above depend on the key given and
  // not on how the text looks.
  EXPECT_EQ(classify_http_error(reply(401, "sk-live-42"), {}), AiError::auth("sk-live-42"));
}

TEST(KeyScrub, EveryTrimmedFormIsCutAndBlankKeysCutNothing) {
  const KeyScrubber scrub(" \tkey-1\n");
  // The longest form has to be tried first. If the bare key were cut before the stored form, the
  // space, tab and newline around it would stay behind in the result.
  EXPECT_EQ(scrub.scrub("a \tkey-1\n b"), "a[key] b");
  EXPECT_EQ(scrub.scrub("a \tkey-1 b"), "a[key] b");
  EXPECT_EQ(scrub.scrub("akey-1\nb"), "a[key]b");
  EXPECT_EQ(scrub.scrub("key-1key-1"), "[key][key]");
  // A blank key trims to an empty string, which would match at every position, and its untrimmed
  // form occurs twice in this text; neither may cut anything.
  EXPECT_EQ(KeyScrubber(" \n").scrub(" \n text \n"), " \n text \n");
  EXPECT_EQ(scrub.scrub(AiError::provider("HTTP 500: key-1")),
            AiError::provider("HTTP 500: [key]"));
  // An error that carries a wait instead of a message keeps that wait through scrubbing.
  EXPECT_EQ(scrub.scrub(AiError::rate_limited(std::chrono::seconds(3))),
            AiError::rate_limited(std::chrono::seconds(3)));
}

TEST(Classify, LongBodiesCutAt300Characters) {
  std::string body(400, 'x');
  // The two-byte letter replaces two bytes, so the body stays 400 bytes long but has 399
  // characters. A cut by bytes would give 300 here, and could split a letter in other bodies.
  body.replace(0, 2, "é");
  auto msg = error_body_message(body);
  EXPECT_EQ(msg.size(), 301u);  // 299 one-byte characters and one of two bytes
}

TEST(AiErrorText, DisplayAndUserSentences) {
  struct Case {
    AiError error;
    std::string_view display;
    std::string_view user;
  };
  constexpr std::string_view kCredits =
      "Your AI provider account has no credits left. Add credits on the provider's billing page "
      "(or choose another provider under AI Models) and try again.";
  constexpr std::string_view kKey =
      "The AI provider rejected the API key. Check it under AI Models.";
  // An auth error has two user sentences: credit, billing or quota in its text, in either letter
  // case, selects the one about credits, and other text the one about the key. The technical text
  // of a rate limit leaves out the wait, from_local changes both texts, and privacy and other
  // errors show the user their own message as it is.
  for (const auto& c : std::to_array<Case>({
           {AiError::auth("Your CREDIT balance"), "authentication failed: Your CREDIT balance",
            kCredits},
           {AiError::auth("billing hard limit"), "authentication failed: billing hard limit",
            kCredits},
           {AiError::auth("Quota gone"), "authentication failed: Quota gone", kCredits},
           {AiError::auth("invalid x-api-key"), "authentication failed: invalid x-api-key", kKey},
           {AiError::rate_limited(std::chrono::seconds(30)), "rate limited",
            "The AI provider is rate-limiting requests. Try again in a moment."},
           {AiError::unreachable("Timeout was reached"),
            "could not reach the provider: Timeout was reached",
            "Couldn't reach the AI provider. Check your internet connection."},
           {AiError::rejected("no"), "the provider rejected the request: no",
            "The AI provider refused the request. It said: no"},
           {AiError::provider("HTTP 500: x"), "the provider had an error: HTTP 500: x",
            "The AI provider had an error. Try again in a moment."},
           {AiError::provider("HTTP 500: x").from_local(),
            "the local model server had an error: HTTP 500: x",
            "The local AI model had an error. Try again in a moment."},
           {AiError::bad_output("junk"), "the model returned unusable output: junk",
            "The AI model's answer could not be used. Try again."},
           {AiError::privacy("Local mode keeps everything on this computer."),
            "blocked by privacy settings: Local mode keeps everything on this computer.",
            "Local mode keeps everything on this computer."},
           {AiError::other("No cloud AI provider is set up."), "No cloud AI provider is set up.",
            "No cloud AI provider is set up."},
       })) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(fmt_ai_error(c.error), c.display);
    EXPECT_EQ(ai_error_user_message(c.error), c.user);
  }
}

}  // namespace
}  // namespace quillory::ai
