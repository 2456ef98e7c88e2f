// The illustrations stage: its pure rules, and the stage against a loopback
// stand-in of the OpenAI image interface with a real database file.
#include "pipeline/frames/illustrate.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ai/config.hpp"
#include "ai/keys.hpp"
#include "ai/settings_store.hpp"
#include "db/database.hpp"
#include "db/jobs.hpp"
#include "db/settings.hpp"
#include "db/sqlite.hpp"
#include "media/frames_file.hpp"
#include "media/image.hpp"
#include "peers/images_fake.hpp"
#include "pipeline/common/stage_helpers.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using nlohmann::json;
using writing::ArticleSection;
using writing::Block;
using writing::Figure;
using writing::Paragraph;

// Both the key store and the expectations use this one value, so a test can look for the exact key
// in the request header and check that it is absent from messages and log lines.
constexpr std::string_view kKey = "sk-test-0123456789";

// The times are taken as given, without ordering or range checks, so a test can also build
// sections with a negative start or blocks that are still to be filled in.
ArticleSection article_section(std::string id, std::string heading, std::int64_t start_ms,
                               std::int64_t end_ms, std::vector<Block> blocks) {
  return ArticleSection{.id = std::move(id),
                        .heading = std::move(heading),
                        .start_ms = start_ms,
                        .end_ms = end_ms,
                        .blocks = std::move(blocks),
                        .warnings = {}};
}

// The single non-blank paragraph is what makes such a section eligible for a picture; a test that
// wants an ineligible one overwrites the id or the blocks afterwards.
ArticleSection plain_section(std::size_t i) {
  return article_section(fmt::format("s{}", i), fmt::format("Part {}", i), 0, 1000,
                         {Paragraph{"text"}});
}

std::vector<ArticleSection> plain_sections(std::size_t n) {
  std::vector<ArticleSection> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(plain_section(i));
  return out;
}

// The expected indices follow i * sections / wanted, rounded down: for 7 sections and 5 wanted
// that is 0, 1.4, 2.8, 4.2 and 5.6, giving 0, 1, 2, 4, 5. When more are wanted than exist, each
// section is chosen once, and zero on either side gives an empty list.
TEST(Illustrate, SectionsAreSpreadOverTheArticle) {
  struct Case {
    std::size_t sections, wanted;
    std::vector<std::size_t> chosen;
  };
  for (const auto& c : std::to_array<Case>({{7, 5, {0, 1, 2, 4, 5}},
                                            {7, 2, {0, 3}},
                                            {7, 3, {0, 2, 4}},
                                            {3, 5, {0, 1, 2}},
                                            {3, 0, {}},
                                            {0, 3, {}}})) {
    SCOPED_TRACE(::testing::Message() << c.sections << " sections, " << c.wanted << " wanted");
    EXPECT_EQ(choose_illustrated_sections(plain_sections(c.sections), c.wanted), c.chosen);
  }
  // Extra sections and sections without a written paragraph never qualify.
  std::vector<ArticleSection> sections = plain_sections(4);
  // Section 0 drops out through its id alone, since its paragraph is still there. Section 2 drops
  // out through its content: a heading does not count as text, and a no-break space with a newline
  // counts as blank. The result holds positions in the full article, 1 and 3, not positions among
  // the eligible sections.
  sections[0].id = "x-takeaways";
  sections[2].blocks = {writing::Heading{3, "Only a heading"}, Paragraph{" \u00a0\n"}};
  EXPECT_EQ(choose_illustrated_sections(sections, 5), (std::vector<std::size_t>{1, 3}));
}

TEST(Illustrate, WantedCountFollowsFormatAndDensity) {
  records::JobOptions options;
  for (auto [density, count] : std::to_array<std::pair<records::FrameDensity, std::size_t>>(
           {{records::FrameDensity::low, 2},
            {records::FrameDensity::medium, 3},
            {records::FrameDensity::high, 5}})) {
    options.density = density;
    EXPECT_EQ(wanted_picture_count(options), count);
  }
  // The density is still high from the last turn of the loop, which alone would give 5. Getting 2
  // shows that the summary format overrides the density.
  options.format = records::ArticleFormat::summary;
  EXPECT_EQ(wanted_picture_count(options), 2u);
}

TEST(Illustrate, PromptSquashesWhiteSpaceAndCutsAtCharacters) {
  // Spaces, tabs and newlines in the section text collapse to single spaces and the ends are
  // trimmed, while the quotes inside the heading go into the prompt unescaped.
  std::string prompt = illustration_prompt("Why \"it\" works", "  First\tline\n\nsecond  ");
  EXPECT_EQ(prompt,
            "An editorial illustration for a blog article section titled \"Why \"it\" works\". "
            "The section is about: First line second\nStyle: clean, modern, flat vector "
            "illustration with soft colours and a simple, uncluttered composition. No text, no "
            "letters, no numbers, no logos, no watermarks, and no real people or recognisable "
            "faces.");
  // This character takes two bytes in UTF-8, so 300 of them are 600 bytes. The limit of 280 counts
  // characters: a cut at 280 bytes would keep only 140 of them, and an odd byte limit could split
  // one in half.
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += "\u00e9";
  std::string cut = illustration_prompt("H", long_text);
  std::string expected_text;
  for (int i = 0; i < 280; ++i) expected_text += "\u00e9";
  // Searching for the text together with the style line that follows it proves that the cut is
  // exact and that no ellipsis is added.
  EXPECT_NE(cut.find("about: " + expected_text + "\nStyle:"), std::string::npos);
}

TEST(Illustrate, FigureGoesAfterTheFirstParagraph) {
  ArticleSection section =
      article_section("s1", "H", 0, 0, {writing::Heading{3, "h"}, Paragraph{""}, Paragraph{"b"}});
  // The empty paragraph at index 1 counts as the first one here, so the figure lands at index 2
  // and "b" moves to index 3. The one caption argument fills both text fields of the figure.
  insert_figure(section, "ai1", "H (AI-generated illustration)");
  EXPECT_EQ(
      section.blocks[2],
      (Block{Figure{"ai1", "H (AI-generated illustration)", "H (AI-generated illustration)"}}));
  ArticleSection no_paragraph = article_section("s2", "H", 0, 0, {writing::Heading{3, "h"}});
  // With no paragraph to follow, the figure is appended at the end of the section rather than left
  // out.
  insert_figure(no_paragraph, "ai2", "c");
  EXPECT_EQ(no_paragraph.blocks.back(), (Block{Figure{"ai2", "c", "c"}}));
}

TEST(Illustrate, ErrorMessagesAndAddresses) {
  // Only a message nested inside an error object is taken out. Any other body is shown as it came,
  // cut to 200 characters, and an empty body stays empty.
  EXPECT_EQ(image_error_message(R"({"error":{"message":"Billing hard limit"}})"),
            "Billing hard limit");
  EXPECT_EQ(image_error_message(R"({"error":"flat"})"), R"({"error":"flat"})");
  EXPECT_EQ(image_error_message(std::string(250, 'x')), std::string(200, 'x'));
  EXPECT_EQ(image_error_message(""), "");

  ai::ProviderConfig provider{.id = "oa", .kind = ai::ProviderKind::open_ai};
  EXPECT_EQ(image_generations_address(provider), "https://api.openai.com/v1/images/generations");
  // A base address of only blanks is treated like one that was not set, so the default address is
  // used. Trailing slashes are stripped however many there are, which keeps the joined path free
  // of doubled slashes.
  provider.base_url = "  ";
  EXPECT_EQ(image_generations_address(provider), "https://api.openai.com/v1/images/generations");
  provider.base_url = "https://gateway.example/v1///";
  EXPECT_EQ(image_generations_address(provider), "https://gateway.example/v1/images/generations");
}

TEST(Illustrate, IllustrationFrames) {
  ArticleSection section = article_section("s1", "Setup", -5, 10, {});
  // The timestamp is the middle of the section: (-5 + 10) / 2 is 2.5, which becomes 2. The number
  // passed in gives both the id and the file name, and the heading gives the caption.
  EXPECT_EQ(illustration_frame(3, section),
            (media::FrameRecord{.id = "ai3",
                                .timestamp_ms = 2,
                                .path = "frames/ai3.jpg",
                                .dhash = "0",
                                .sharpness = 0.0,
                                .caption = "Setup (AI-generated illustration)",
                                .frame_type = "ai_illustration",
                                .visible_text = std::nullopt,
                                .usefulness = 1.0}));
  // Adding these two values in 64 bits would overflow, so the middle has to be found another way.
  // The start also lies after the end here, and the result is still the value between them.
  section.start_ms = INT64_MAX;
  section.end_ms = INT64_MAX - 2;
  EXPECT_EQ(illustration_frame(1, section).timestamp_ms, INT64_MAX - 1);
  // The exact middle is INT64_MIN + 1.5 and the expected result is INT64_MIN + 2, so halves are
  // rounded toward zero, just as 2.5 became 2 above. Rounding down would give INT64_MIN + 1.
  section.start_ms = INT64_MIN;
  section.end_ms = INT64_MIN + 3;
  EXPECT_EQ(illustration_frame(1, section).timestamp_ms, INT64_MIN + 2);
}

// ---- the stage ----

struct MemoryKeys final : ai::KeyStore {
  // The transparent comparator lets get() search with a string_view without building a std::string
  // first.
  std::map<std::string, ai::StoredKey, std::less<>> keys;
  // An unknown id is a successful call with an empty optional; the error side of the result is not
  // used by this store. It returns a copy, so a later change to the map does not affect a key
  // already handed out.
  std::expected<std::optional<ai::StoredKey>, std::string> get(std::string_view id) override {
    auto it = keys.find(id);
    if (it == keys.end()) return std::nullopt;
    return it->second;
  }
  std::expected<void, std::string> set(std::string_view id, std::string_view key,
                                       std::string_view address) override {
    keys[std::string(id)] = {std::string(key), std::string(address)};
    return {};
  }
  std::expected<void, std::string> remove(std::string_view id) override {
    keys.erase(std::string(id));
    return {};
  }
};

std::string test_png() {
  media::Picture picture(48, 32, media::PixelFormat::rgba);
  for (auto& byte : picture.pixels()) byte = 200;
  return media::encode_png(picture).value();
}

// Public members: the table-driven cases below set the fixture up through it.
class IllustrateStageTest : public ::testing::Test {
 public:
  // Cloud mode is set because a job in local mode ends without pictures. Failures are reported
  // with EXPECT here because the ASSERT macros return from the function, which a constructor does
  // not allow.
  IllustrateStageTest() {
    job_.options.ai_mode = records::AiMode::cloud;
    EXPECT_TRUE(db::insert_job(pool_, job_).has_value());
    std::filesystem::create_directories(job_dir());
    keys_.keys["oa"] = {std::string(kKey)};
    // The two extra slashes make each test that keeps this provider also exercise the trimming of
    // the base address; the recorded request path must still come out with single slashes.
    set_providers({{.id = "oa",
                    .kind = ai::ProviderKind::open_ai,
                    .name = "OpenAI",
                    .base_url = images_.base_url() + "//"}});
    // The services hold a plain pointer to the fixture's store, so changes to keys_ are seen by
    // the next run, and a test can set the pointer to null to stand for a missing store.
    services_.keys = &keys_;
  }

  void set_providers(std::vector<ai::ProviderConfig> providers) {
    // A failed ASSERT returns from this helper only, and the calling test goes on. The saved list
    // replaces the earlier one, which the cases that take away the usable provider rely on.
    ASSERT_TRUE(ai::save_ai_settings(pool_, {std::move(providers), std::nullopt}).has_value());
  }

  std::filesystem::path job_dir() const { return dir_ / "projects" / job_.id; }
  std::string file(std::string_view name) const {
    return testing::read_file(job_dir() / std::string(name));
  }

  // s1 and s2 carry text; "x-faq" and s3 (blank) never get a picture.
  void write_inputs(std::size_t more_sections = 0) {
    writing::Article article{.title = "Title",
                             .language = "en",
                             .summary = "Summary",
                             .prompt_version = std::string(writing::kPromptVersion)};
    // The two eligible sections stand at positions 0 and 3, so a picture's number differs from its
    // section's position. The end of s1 is odd on purpose: the middle of 0 and 10001 is 5000.5,
    // which is stored as 5000.
    article.sections = {
        article_section("s1", "Getting started", 0, 10'001,
                        {writing::Heading{3, "Intro"}, Paragraph{"  Install   the tool."},
                         Paragraph{"Then run it."}}),
        article_section("x-faq", "Questions", 0, 0, {Paragraph{"Q and A"}}),
        article_section("s3", "Blank", 0, 0, {Paragraph{"  "}}),
        article_section("s2", "Going further", 20'000, 30'000, {writing::List{{"a", "b"}}}),
    };
    // The paragraph follows a list, so it is the section's first paragraph but not its first
    // block, and the figure belongs after it at the very end.
    article.sections[3].blocks.push_back(Paragraph{"Tune the settings."});
    // Each extra section has a written paragraph and a plain id, so it qualifies. Passing 6 gives
    // 8 eligible sections together with s1 and s2.
    for (std::size_t i = 0; i < more_sections; ++i) {
      article.sections.push_back(article_section(fmt::format("m{}", i), fmt::format("More {}", i),
                                                 40'000, 40'000, {Paragraph{"more"}}));
    }
    ASSERT_TRUE(writing::save_article(job_dir() / "article.json", article).has_value());
    // The still at 10000 ms lies between the middles of the two illustrated sections, 5000 and
    // 25000. New records appended at the end would therefore be out of time order, and the tests
    // would notice.
    media::FrameRecord still{.id = "f00010000",
                             .timestamp_ms = 10'000,
                             .path = "frames/f00010000.jpg",
                             .dhash = "00ff00ff00ff00ff",
                             .sharpness = 20.5};
    ASSERT_TRUE(media::save_frames(job_dir(), {still}).has_value());
  }

  // A new context is built on each call from the current members. Tests can therefore change job_
  // or swap sink_ between runs; such changes are not written back to the job row in the database.
  std::expected<void, StageError> run() {
    jobs::StageContext context(job_, job_dir(), control_, pool_, sink_, records::Stage::illustrate,
                               clock_);
    return run_illustrate_stage(services_, context);
  }

  // This reads the database rather than the frames file, so a test can check that both hold the
  // same records. Sorting by time and then by id gives a fixed order to compare with.
  std::vector<std::string> frame_rows() {
    auto c = pool_.acquire();
    return db::fetch_all(
               **c,
               "SELECT id || '|' || timestamp_ms || '|' || path AS line FROM frames WHERE "
               "job_id = ?1 ORDER BY timestamp_ms, id",
               [](db::Row& r) { return std::expected<std::string, AppError>(r.text("line")); },
               job_.id)
        .value();
  }

  std::vector<std::optional<std::string>> messages() {
    std::vector<std::optional<std::string>> out;
    for (const auto& p : sink_->of<jobs::JobProgress>()) out.push_back(p.message);
    return out;
  }
  // An empty result can mean that nothing was reported or that the last report had no message; use
  // messages() where that difference matters.
  std::optional<std::string> last_message() {
    auto all = messages();
    return all.empty() ? std::nullopt : all.back();
  }

  // Members are built in this order and destroyed in reverse. The folder must come before the pool
  // whose database file lies in it, and the job control and sink must exist before run() hands
  // them to a context.
  testing::TempDir dir_;
  peers::ImagesFake images_;
  util::FakeClock clock_;
  db::Pool pool_ = db::open_database(dir_ / "quillory.db").value();
  records::Job job_ = records::new_job("1d9e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6", "https://youtu.be/x",
                                       records::SourceKind::youtube, {}, 0);
  std::shared_ptr<jobs::JobControl> control_ = std::make_shared<jobs::JobControl>();
  std::shared_ptr<testing::RecordingEventSink> sink_ =
      std::make_shared<testing::RecordingEventSink>();
  MemoryKeys keys_;
  PipelineServices services_;
};

TEST_F(IllustrateStageTest, PicturesAreMadeSavedRecordedAndPlaced) {
  write_inputs();
  images_.reply_picture(test_png());
  images_.reply_picture(test_png());
  ASSERT_TRUE(run().has_value());

  auto requests = images_.image_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/v1/images/generations");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + std::string(kKey));
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // The prompt is made from the heading and the first paragraph only: neither the "Intro" heading
  // block nor "Then run it." appears in it. The body is compared as a whole, so an added or
  // missing field fails the test.
  EXPECT_EQ(images_.image_bodies()[0],
            (json{{"model", "gpt-image-1-mini"},
                  {"prompt", illustration_prompt("Getting started", "Install the tool.")},
                  {"size", "1536x1024"},
                  {"quality", "medium"},
                  {"n", 1},
                  {"output_format", "jpeg"},
                  {"output_compression", 85}}));
  EXPECT_EQ(images_.image_bodies()[1]["prompt"],
            illustration_prompt("Going further", "Tune the settings."));

  for (std::string_view name : {"frames/ai1.jpg", "frames/ai2.jpg"}) {
    std::string bytes = file(name);
    EXPECT_EQ(media::sniff_picture_kind(bytes), media::PictureKind::jpeg) << name;
    auto picture = media::decode_picture(bytes);
    ASSERT_TRUE(picture.has_value()) << name;
    EXPECT_EQ(picture->width(), 48u);
  }
  auto frames = media::load_frames(job_dir()).value();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].id, "ai1");  // 5000 ms, before the still at 10000 ms
  EXPECT_EQ(frames[1].id, "f00010000");
  // The expected record is built from a section without blocks, which shows that only the number,
  // the heading and the times go into it.
  EXPECT_EQ(frames[2],
            illustration_frame(2, article_section("s2", "Going further", 20'000, 30'000, {})));
  EXPECT_EQ(frame_rows(), (std::vector<std::string>{"ai1|5000|frames/ai1.jpg",
                                                    "f00010000|10000|frames/f00010000.jpg",
                                                    "ai2|25000|frames/ai2.jpg"}));

  auto article = writing::parse_article(file("article.json")).value();
  // The blocks of s1 were heading, paragraph, paragraph. The figure goes in behind the first
  // paragraph at index 2, which pushes "Then run it." to index 3.
  EXPECT_EQ(article.sections[0].blocks[2],
            (Block{Figure{"ai1", "Getting started (AI-generated illustration)",
                          "Getting started (AI-generated illustration)"}}));
  EXPECT_EQ(article.sections[3].blocks.back(),
            (Block{Figure{"ai2", "Going further (AI-generated illustration)",
                          "Going further (AI-generated illustration)"}}));
  EXPECT_EQ(article.sections[1].blocks.size(), 1u);

  EXPECT_EQ(messages(), (std::vector<std::optional<std::string>>{
                            "making picture 1 of 2", "making picture 2 of 2", "2 pictures made"}));
  auto progress = sink_->of<jobs::JobProgress>();
  // This stage covers the step from 12 to 13 out of 14. Before the second of two pictures half of
  // it is done, so the value is (12 + 1/2) / 14, and the closing report gives 13 / 14.
  EXPECT_DOUBLE_EQ(progress[1].progress, 12.5 / 14);
  EXPECT_DOUBLE_EQ(progress[2].progress, 13.0 / 14);

  // Run again: the article already shows its pictures, so nothing changes.
  std::string article_before = file("article.json");
  std::string frames_before = file("frames.json");
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(images_.image_requests().size(), 2u);
  EXPECT_EQ(file("article.json"), article_before);
  EXPECT_EQ(file("frames.json"), frames_before);
  // Still three messages after two runs: the second one left before making any progress report,
  // besides sending no request.
  EXPECT_EQ(messages().size(), 3u);
}

TEST_F(IllustrateStageTest, ImageSettingsAndTheWantedCountLimitTheRequests) {
  // Settings are stored as JSON text, so the quotes are part of the stored value. The second
  // setting has blanks around it to show that they do not end up in the request.
  ASSERT_TRUE(db::write_setting(pool_, "image_model", R"("gpt-image-1")").has_value());
  ASSERT_TRUE(db::write_setting(pool_, "image_quality", R"( "high" )").has_value());
  job_.options.density = records::FrameDensity::high;
  write_inputs(6);  // eight qualifying sections, five wanted
  // More replies are queued than should be used, so stopping at five comes from the wanted count
  // and not from the replies running out.
  for (int i = 0; i < 8; ++i) images_.reply_picture(test_png());
  ASSERT_TRUE(run().has_value());
  auto bodies = images_.image_bodies();
  ASSERT_EQ(bodies.size(), 5u);
  EXPECT_EQ(bodies[0]["model"], "gpt-image-1");
  EXPECT_EQ(bodies[0]["quality"], "high");
  EXPECT_EQ(last_message(), "5 pictures made");
  EXPECT_TRUE(std::filesystem::exists(job_dir() / "frames" / "ai5.jpg"));
  EXPECT_FALSE(std::filesystem::exists(job_dir() / "frames" / "ai6.jpg"));
}

TEST_F(IllustrateStageTest, SummariesGetTwoPictures) {
  job_.options.format = records::ArticleFormat::summary;
  // High density would give five pictures on its own, and eight sections qualify, so two requests
  // can only come from the summary format.
  job_.options.density = records::FrameDensity::high;
  write_inputs(6);
  for (int i = 0; i < 8; ++i) images_.reply_picture(test_png());
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(images_.image_requests().size(), 2u);
}

TEST_F(IllustrateStageTest, JobsThatGetNoPicturesEndQuietlyOrSayWhy) {
  struct Case {
    const char* name;
    // Each entry changes the fixture through a reference, which is why it can reach the job, the
    // keys, the services and the provider settings alike.
    std::function<void(IllustrateStageTest&)> set_up;
    std::optional<std::string> message;  // none: no progress report at all
  };
  const std::string connect(kNoPicturesNoOpenAi);
  std::vector<Case> cases = {
      {"own video without ai_images", [](auto& t) { t.job_.options.own_video = true; },
       std::nullopt},
      {"local file without ai_images",
       [](auto& t) { t.job_.source_kind = records::SourceKind::file; }, std::nullopt},
      {"podcast", [](auto& t) { t.job_.options.content_type = records::ContentType::podcast; },
       std::nullopt},
      {"interview with ai_images",
       [](auto& t) {
         // The ai_images option lifts the limit for a local file, but it does not for an
         // interview: the content type still rules pictures out, and silently.
         t.job_.options.content_type = records::ContentType::interview;
         t.job_.options.ai_images = true;
       },
       std::nullopt},
      {"local mode", [](auto& t) { t.job_.options.ai_mode = records::AiMode::local; },
       std::string(kNoPicturesLocalOnly)},
      {"no open_ai provider",
       [](auto& t) {
         // The provider points at the same loopback server, so if its kind were ignored, the
         // request would arrive there and the check after the loop would fail.
         t.set_providers({{.id = "oa",
                           .kind = ai::ProviderKind::open_ai_compatible,
                           .base_url = t.images_.base_url()}});
       },
       connect},
      {"the first open_ai provider has no key",
       [](auto& t) {
         // Only the first provider of the right kind is considered. The second one has both a key
         // and a working address, yet the stage does not move on to it.
         t.keys_.keys = {{"second", {std::string(kKey)}}};
         t.set_providers({{.id = "first", .kind = ai::ProviderKind::open_ai},
                          {.id = "second",
                           .kind = ai::ProviderKind::open_ai,
                           .base_url = t.images_.base_url()}});
       },
       connect},
      {"a blank key", [](auto& t) { t.keys_.keys["oa"] = {" \n"}; }, connect},
      {"a key saved for another address",
       [](auto& t) {
         // The key itself is valid, but the address stored with it differs from the provider's
         // current one. The stage treats this like a missing key, so a key is not sent to a host
         // it was not saved for.
         t.keys_.keys["oa"] = {std::string(kKey), "open_ai https://api.openai.com:443/v1"};
       },
       connect},
      {"no key store", [](auto& t) { t.services_.keys = nullptr; }, connect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the job and the keys are copied here and put back at the end
    // of the turn. Without that, a later case could pass because of an earlier case's change.
    records::Job saved_job = job_;
    MemoryKeys saved_keys = keys_;
    c.set_up(*this);
    write_inputs();
    std::string before = file("article.json");
    // A new sink makes messages() cover this case only. A case without a message expects an empty
    // list, which is stricter than a report whose message is missing.
    sink_ = std::make_shared<testing::RecordingEventSink>();
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(messages(), c.message ? std::vector<std::optional<std::string>>{c.message}
                                    : std::vector<std::optional<std::string>>{});
    EXPECT_EQ(file("article.json"), before);
    job_ = saved_job;
    keys_.keys = saved_keys.keys;
    services_.keys = &keys_;
    set_providers(
        {{.id = "oa", .kind = ai::ProviderKind::open_ai, .base_url = images_.base_url()}});
  }
  // The count is checked once for the whole table: none of the cases may have reached the image
  // service.
  EXPECT_TRUE(images_.image_requests().empty());
}

TEST_F(IllustrateStageTest, ALocalFileWithAiImagesGetsPictures) {
  job_.source_kind = records::SourceKind::file;
  job_.options.ai_images = true;
  write_inputs();
  images_.reply_picture(test_png());
  images_.reply_picture(test_png());
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(last_message(), "2 pictures made");
}

TEST_F(IllustrateStageTest, FailedPicturesAreSkippedAndRefusalsEndTheLoop) {
  struct Case {
    const char* name;
    peers::Reply reply;
    // For a refusal this is the complete text after the fixed opening. For a lost picture it is
    // only compared as a prefix, so an entry may stop before the parser's own wording.
    std::string error;
    // A refusal means that further requests would fare no better, so the loop ends at once. The
    // table expects this for 401, 403 and a 429 that mentions quota in any letter case; a plain
    // rate limit costs only the current picture.
    bool refusal;
  };
  auto error_body = [](int status, std::string_view message) {
    return peers::Reply::json(status, json{{"error", {{"message", message}}}}.dump());
  };
  // The nested braces build an array holding one object with one field, which is the shape of a
  // successful reply. The value goes in as given, so a case can pass text that is not valid
  // base64.
  auto b64 = [](std::string value) {
    return peers::Reply::json(200, json{{"data", {{{"b64_json", value}}}}}.dump());
  };
  std::vector<Case> cases = {
      {"401 quoting the key", error_body(401, "Incorrect API key provided: " + std::string(kKey)),
       "Incorrect API key provided: [key]", true},
      {"403", error_body(403, "Organization must be verified"), "Organization must be verified",
       true},
      {"429 over quota", error_body(429, "You exceeded your current QUOTA"),
       "You exceeded your current QUOTA", true},
      {"429 rate limit", error_body(429, "Rate limit reached"), "Rate limit reached", false},
      {"500", error_body(500, "The server had an error"), "The server had an error", false},
      {"502 page", peers::Reply::text(502, "<html>Bad gateway</html>"), "<html>Bad gateway</html>",
       false},
      {"empty data", peers::Reply::json(200, R"({"data":[]})"), "the image service sent no picture",
       false},
      {"not json", peers::Reply::text(200, "hello"),
       "unexpected reply of the image service: ", false},
      {"bad base64", b64("abc"), "the picture could not be read: ", false},
      {"not a picture", b64(peers::ImagesFake::base64("hello")),
       "the picture could not be read: not a JPEG or PNG picture", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_inputs();
    std::string article_before = file("article.json");
    std::string frames_before = file("frames.json");
    sink_ = std::make_shared<testing::RecordingEventSink>();
    util::LogCapture logs;
    // The server records requests across the whole table, so each case compares the growth and not
    // the total.
    std::size_t sent_before = images_.image_requests().size();
    images_.reply(c.reply);
    // The second reply is queued only when a second request is due. After a refusal it would stay
    // in the queue and be served to the next case in place of that case's own reply.
    if (!c.refusal) images_.reply_picture(test_png());
    ASSERT_TRUE(run().has_value());

    EXPECT_EQ(images_.image_requests().size() - sent_before, c.refusal ? 1u : 2u);
    std::string message = last_message().value_or("");
    std::string warning;
    for (const auto& line : logs.lines()) {
      if (line.target == "quillory_lib::pipeline::illustrate") warning = line.message;
    }
    EXPECT_EQ(warning.find(kKey), std::string::npos);
    EXPECT_EQ(message.find(kKey), std::string::npos);
    if (c.refusal) {
      EXPECT_EQ(message, "no pictures could be made: " + c.error);
      EXPECT_EQ(warning, "job " + job_.id + ": the image service refused: " + c.error);
      EXPECT_EQ(file("article.json"), article_before);
      EXPECT_EQ(file("frames.json"), frames_before);
      // No step empties the table between cases, so this check depends on the refusals standing
      // before the cases that save a picture. Keep that order when adding entries.
      EXPECT_TRUE(frame_rows().empty());
    } else {
      EXPECT_TRUE(message.starts_with("1 of 2 pictures made (" + c.error)) << message;
      EXPECT_TRUE(warning.starts_with("job " + job_.id +
                                      ": no picture for \"Getting started\": " + c.error))
          << warning;
      auto frames = media::load_frames(job_dir()).value();
      EXPECT_EQ(frames.back().id, "ai1");  // numbered by pictures saved, not by sections
      EXPECT_EQ(frames.back().timestamp_ms, 25'000);
      // write_inputs() rewrites the article and the frames file but leaves the picture folder
      // alone, so it is removed here to keep this case's files out of the next one.
      std::filesystem::remove_all(job_dir() / "frames");
    }
  }
}

TEST_F(IllustrateStageTest, ANewPictureReplacesAStaleRecordOfItsId) {
  write_inputs();  // the article has no "ai" figure, yet "frames.json" still lists ai1
  auto frames = media::load_frames(job_dir()).value();
  // The stale record has the id of the first new picture but lies at 90000 ms. Afterwards ai1 must
  // appear once, at 5000 ms; keeping both would give four frames.
  frames.push_back(illustration_frame(1, article_section("old", "Old", 90'000, 90'000, {})));
  ASSERT_TRUE(media::save_frames(job_dir(), frames).has_value());
  images_.reply_picture(test_png());
  images_.reply_picture(test_png());
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(frame_rows(), (std::vector<std::string>{"ai1|5000|frames/ai1.jpg",
                                                    "f00010000|10000|frames/f00010000.jpg",
                                                    "ai2|25000|frames/ai2.jpg"}));
  EXPECT_EQ(media::load_frames(job_dir()).value().size(), 3u);
}

TEST_F(IllustrateStageTest, AStopBeforeTheNextPictureWritesNothing) {
  write_inputs();
  std::string article_before = file("article.json");
  std::string frames_before = file("frames.json");
  std::string picture = peers::ImagesFake::base64(test_png());
  // The stop is requested while the first picture is being answered, and the reply itself is
  // complete. The stage notices it before sending the second request, and the picture it already
  // received must leave no trace in the article, the frames file or the database.
  images_.server().on({"POST", "/v1/images/generations"}, [&](const peers::RecordedRequest&) {
    control_->request_cancel();
    return peers::Reply::json(200, json{{"data", {{{"b64_json", picture}}}}}.dump());
  });
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), StageError::interrupted());
  EXPECT_EQ(images_.image_requests().size(), 1u);
  EXPECT_EQ(file("article.json"), article_before);
  EXPECT_EQ(file("frames.json"), frames_before);
  EXPECT_TRUE(frame_rows().empty());
}

TEST_F(IllustrateStageTest, TheKeyNeverTravelsInTheClear) {
  // The address is plain http on a host other than this machine, so the stage has to give up
  // before it sends a request that would carry the key.
  set_providers(
      {{.id = "oa", .kind = ai::ProviderKind::open_ai, .base_url = "http://images.example/v1"}});
  write_inputs();
  std::string before = file("article.json");
  util::LogCapture logs;
  ASSERT_TRUE(run().has_value());
  const std::string sentence =
      "Use an https:// address: the API key must not travel unencrypted to another computer.";
  EXPECT_EQ(last_message(), "no pictures could be made: " + sentence);
  EXPECT_EQ(file("article.json"), before);
  // Refused here, before anything was sent: not told as the service's refusal.
  std::vector<std::string> warnings;
  for (const auto& line : logs.lines())
    if (line.target == "quillory_lib::pipeline::illustrate") warnings.push_back(line.message);
  EXPECT_EQ(
      warnings,
      (std::vector<std::string>{"job " + job_.id +
                                ": pictures not requested from the image service: " + sentence}));
}

TEST_F(IllustrateStageTest, AStoredKeyIsSentTrimmedAndItsEchoIsCutOut) {
  // The service echoes the trimmed key, while the stored one has blanks around it. Cutting out the
  // stored form would find no match, so the search has to use the key as it was sent.
  keys_.keys["oa"] = {" \t" + std::string(kKey) + "\n"};
  write_inputs();
  images_.reply(peers::Reply::json(
      401,
      json{{"error", {{"message", "Incorrect API key provided: " + std::string(kKey)}}}}.dump()));
  ASSERT_TRUE(run().has_value());
  ASSERT_EQ(images_.image_requests().size(), 1u);
  EXPECT_EQ(images_.image_requests()[0].header("Authorization"), "Bearer " + std::string(kKey));
  EXPECT_EQ(last_message(), "no pictures could be made: Incorrect API key provided: [key]");
}

// The frame records are written before the article: a failed write never
// leaves figures that no record describes.
TEST_F(IllustrateStageTest, AFailedRecordWriteLeavesTheArticleWithoutFigures) {
  write_inputs();
  std::string before = file("article.json");
  // The file has to go first so that a folder can take its name. Both pictures get a good reply,
  // so the run cannot fail for lack of a picture.
  std::filesystem::remove(job_dir() / "frames.json");
  testing::write_file(job_dir() / "frames.json" / "in-the-way",
                      "x");  // a folder: cannot be replaced
  images_.reply_picture(test_png());
  images_.reply_picture(test_png());
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), StageError::Kind::permanent);
  EXPECT_EQ(file("article.json"), before);
  // The database must stay without records as well, so the rows may not be stored ahead of the
  // frames file.
  EXPECT_TRUE(frame_rows().empty());
}

TEST_F(IllustrateStageTest, FileAndSettingFailures) {
  auto missing = run();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), StageError::Kind::permanent);
  EXPECT_NE(missing.error().text().find("article.json"), std::string::npos);

  // The parser's own text is passed on with its position. Column 2 is the closing brace, the point
  // where the object ended without the required field.
  testing::write_file(job_dir() / "article.json", "{}");
  auto broken = run();
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().text(), "missing field `title` at line 1 column 2");

  // Without "frames.json" the pictures are the only frames.
  write_inputs();
  // A missing frames file is not an error, unlike a missing article: the stage starts from an
  // empty list and writes a new file holding the two pictures.
  std::filesystem::remove(job_dir() / "frames.json");
  images_.reply_picture(test_png());
  images_.reply_picture(test_png());
  ASSERT_TRUE(run().has_value());
  auto frames = media::load_frames(job_dir()).value();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].id, "ai1");
}

}  // namespace
}  // namespace quillory::pipeline
