/*
 * Checks the typed description of the commands and events against the table the dispatcher serves
 * and against literal expectations. The fixture builds the command list anew for each test,
 * together with the type collection its references point into. Tests then look up a command by
 * name or walk the whole list, and make expected references from ids in that same collection.
 */
#include "ipc/typed_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ranges>

#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"

namespace quillory::ipc {
namespace {

using Kind = TypeExpr::Kind;

class TypedCommandsTest : public ::testing::Test {
 protected:
  // Throws on an unknown name, so a renamed command fails its test with that name instead of
  // dereferencing the end iterator. The returned reference points into list_.
  const CommandDescription& command(std::string_view name) const {
    auto it = std::ranges::find(list_, name, &CommandDescription::name);
    if (it == list_.end()) throw std::runtime_error("no command " + std::string(name));
    return *it;
  }
  // The name must already be in the collection, because the lookup's result is dereferenced
  // directly.
  TypeExpr ref(std::string_view name) const {
    return TypeExpr::reference(collection_.find(name)->id);
  }

  // Has to stay declared before list_: members are initialized in declaration order, and list_ is
  // built from this collection.
  TypeCollection collection_;
  std::vector<CommandDescription> list_ = typed_command_list(collection_);
};

TEST_F(TypedCommandsTest, TheListFollowsTheServedTable) {
  CommandPool pool(1);
  const Dispatcher dispatcher(command_table(), pool);
  std::vector<std::string> names;
  for (const auto& c : list_) names.push_back(c.name);
  EXPECT_EQ(names, dispatcher.names());
  // A fatal assertion, so front() and back() below are not reached with an empty list.
  ASSERT_EQ(list_.size(), 59u);
  EXPECT_EQ(list_.back().name, "delete_scheduled_post");

  const CommandDescription& info = list_.front();
  EXPECT_EQ(info.name, "app_info");
  EXPECT_FALSE(info.asynchronous);
  EXPECT_EQ(info.result, ref("AppInfo"));
  EXPECT_EQ(info.error, std::nullopt);
  // app_info, in first place, is the one synchronous command and has no error type; a command
  // added after it must be asynchronous and fail with AppError.
  for (const auto& c : list_ | std::views::drop(1)) {
    EXPECT_TRUE(c.asynchronous) << c.name;
    EXPECT_EQ(c.error, ref("AppError")) << c.name;
  }
}

TEST_F(TypedCommandsTest, ArgumentsLeaveOutInjectedParameters) {
  for (std::string_view name : {"list_jobs", "check_environment", "pick_video_file"})
    EXPECT_TRUE(command(name).args.empty()) << name;
  // declared_names keeps the full parameter list, while args drops app and state: three names
  // here, one argument.
  for (std::string_view name : {"export_images", "export_pdf"}) {
    EXPECT_EQ(command(name).declared_names, (std::vector<std::string>{"app", "state", "job_id"}));
    EXPECT_EQ(command(name).args,
              (std::vector<ArgDescription>{{"job_id", TypeExpr::of(Kind::text)}}));
  }
  EXPECT_EQ(command("export_markdown_files").declared_names,
            (std::vector<std::string>{"app", "state", "job_id", "layout"}));
  EXPECT_EQ(command("export_markdown_files").args,
            (std::vector<ArgDescription>{
                {"job_id", TypeExpr::of(Kind::text)},
                {"layout", TypeExpr::wrap(Kind::nullable, TypeExpr::of(Kind::text))}}));
  EXPECT_EQ(command("copy_to_clipboard").declared_names,
            (std::vector<std::string>{"text", "html"}));
  for (std::string_view name : {"schedule_post", "reschedule_post"})
    EXPECT_EQ(command(name).args.back(), (ArgDescription{"run_at", TypeExpr::of(Kind::i64)}));
  EXPECT_EQ(command("create_job").args, (std::vector<ArgDescription>{{"input", ref("NewJob")}}));
  EXPECT_EQ(command("delete_job").result, TypeExpr::of(Kind::nothing));
  EXPECT_EQ(command("list_articles").result, TypeExpr::wrap(Kind::list, ref("ArticleSummary")));
  EXPECT_EQ(command("get_article_seo").result, TypeExpr::wrap(Kind::nullable, ref("Seo")));
  EXPECT_EQ(command("get_article_warnings").result,
            TypeExpr::wrap(Kind::list, TypeExpr::of(Kind::text)));
}

TEST_F(TypedCommandsTest, TheOptionalArgumentsAreTheSixteenOptionalTexts) {
  // A multimap, since one command can have two optional arguments. Entries with equal keys keep
  // their insertion order and equality compares in sequence, so save_website_target must yield id
  // before secret; the order of the commands doesn't matter.
  std::multimap<std::string, std::string> optional;
  for (const auto& c : list_) {
    for (const auto& a : c.args) {
      if (a.type.kind != Kind::nullable) continue;
      EXPECT_EQ(a.type, TypeExpr::wrap(Kind::nullable, TypeExpr::of(Kind::text))) << c.name;
      optional.emplace(c.name, a.name);
    }
  }
  const std::multimap<std::string, std::string> expected = {
      {"save_provider", "api_key"},
      {"test_provider", "api_key"},
      {"set_default_cloud_provider", "id"},
      {"set_default_brand_voice", "id"},
      {"select_local_model", "id"},
      {"save_website_target", "id"},
      {"save_website_target", "secret"},
      {"test_website_target", "id"},
      {"test_website_target", "secret"},
      {"save_wordpress_target", "id"},
      {"save_wordpress_target", "app_password"},
      {"test_wordpress_target", "id"},
      {"test_wordpress_target", "app_password"},
      {"save_article", "reason"},
      {"copy_to_clipboard", "html"},
      {"export_markdown_files", "layout"},
  };
  EXPECT_EQ(optional, expected);
}

TEST_F(TypedCommandsTest, DocTextsKeepALeadingSpaceOnEveryLine) {
  const std::string& doc = command("translate_keyword").doc;
  EXPECT_EQ(std::ranges::count(doc, '\n'), 1);
  EXPECT_TRUE(doc.starts_with(" Translates"));
  EXPECT_NE(doc.find("\n edit it."), std::string::npos);
  EXPECT_EQ(command("retry_job").doc, R"( "Retry from this step" for a failed job.)");
  EXPECT_EQ(command("get_job").doc, "");
  for (const auto& c : list_) {
    if (c.doc.empty()) continue;
    // Checks the first character, then the one after each newline: with a newline at index 2, that
    // is index 0, then index 3. A doc ending in a newline would fail, as the index then reaches
    // the terminating null.
    for (std::size_t at = 0; at != std::string::npos; at = c.doc.find('\n', at + 1))
      EXPECT_EQ(c.doc[at == 0 ? 0 : at + 1], ' ') << c.name;
  }
}

// Many commands refer to AppError, so a repeated use has to find the existing entry instead of
// adding another.
TEST_F(TypedCommandsTest, JobAndAppErrorAreEachDescribedOnce) {
  const auto names = collection_.names();
  EXPECT_EQ(std::ranges::count(names, "Job"), 1);
  EXPECT_EQ(std::ranges::count(names, "AppError"), 1);
}

TEST_F(TypedCommandsTest, TheSixEventsFollowWithTheirPayloads) {
  // Uses the collection that already holds the command types. The pairs are compared in order, so
  // moving an event fails the test too.
  const auto events = typed_event_list(collection_);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : events) got.emplace_back(e.name, e.payload.ref.name);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"job-progress", "JobProgress"},
                     {"job-stage-changed", "JobStageChanged"},
                     {"job-status-changed", "JobStatusChanged"},
                     {"transcript-segment", "TranscriptSegment"},
                     {"frame-described", "FrameDescribed"},
                     {"article-section-written", "ArticleSectionWritten"}}));
}

}  // namespace
}  // namespace quillory::ipc
