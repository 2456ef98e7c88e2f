/*
 * Drives a Dispatcher with small command tables and checks the exact JSON that comes back. Most
 * tests hand serve() a few entries made by bind_command, whose lambdas record what they receive,
 * then use call(), which blocks until the outcome is there; tests about threads or raw payloads
 * use dispatch() with a callback instead. Failures come in two shapes: a plain JSON string, read
 * by failure_text, for unknown names, bad arguments and unwritable results, and an object with
 * kind and message from Outcome::error_value. serve() has to run before call(), which dereferences
 * dispatcher_.
 */
#include "ipc/dispatcher.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <latch>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "ipc/command_table.hpp"

namespace quillory::ipc {
namespace {

using namespace signatures;

// The text of an outcome that is a JSON string (a failure outside the body);
// fails the test for anything else.
std::string failure_text(const Outcome& outcome) {
  // A non-fatal check, so the text is still parsed and returned, and the caller's comparison shows
  // what came back as well.
  EXPECT_FALSE(outcome.ok);
  auto value = nlohmann::json::parse(outcome.json);
  if (!value.is_string()) {
    // ADD_FAILURE rather than FAIL, because FAIL returns without a value and can only be used in
    // void functions.
    ADD_FAILURE() << "not a string: " << outcome.json;
    return {};
  }
  return value.get<std::string>();
}

// Both pointers are set, so commands that inject the state or the application handle get past that
// check. The objects are default-constructed, which is enough for bodies that ignore them.
app::CallEnv bare_env() {
  return {std::make_shared<app::AppState>(), std::make_shared<app::AppHandle>()};
}

// Test bodies capture locals of the test by reference, and those locals die before the fixture's
// pool and dispatcher do. A test must therefore have received the outcome of each call it started
// before it returns.
class DispatcherTest : public ::testing::Test {
 protected:
  // A dispatcher serving `table`.
  Dispatcher& serve(CommandTable table) {
    // A second serve() in one test destroys the previous dispatcher, so a reference returned
    // earlier must not be used after it.
    dispatcher_ = std::make_unique<Dispatcher>(std::move(table), pool_);
    return *dispatcher_;
  }
  // The default env is built afresh for each call, so no state carries over from one call to the
  // next. Tests of missing injections pass their own env.
  Outcome call(std::string_view name, std::string args, app::CallEnv env = bare_env()) {
    return invoke_blocking(*dispatcher_, name, std::move(args), std::move(env));
  }

  // Declared before dispatcher_ so that it is destroyed after it: the dispatcher is constructed
  // with this pool. The four threads matter to the tests below that block a worker or throw
  // repeatedly.
  CommandPool pool_{4};
  std::unique_ptr<Dispatcher> dispatcher_;
};

// Compares whole vectors, so a command that is added, dropped, renamed or moved in command_table()
// fails here until this list is changed in the same position.
TEST_F(DispatcherTest, ServesExactlyTheListedCommandsInOrder) {
  const std::vector<std::string> expected = {"app_info",
                                             "create_job",
                                             "list_jobs",
                                             "get_job",
                                             "pause_job",
                                             "resume_job",
                                             "cancel_job",
                                             "retry_job",
                                             "delete_job",
                                             "get_setting",
                                             "set_setting",
                                             "check_environment",
                                             "get_ai_settings",
                                             "save_provider",
                                             "translate_keyword",
                                             "remove_provider",
                                             "set_default_cloud_provider",
                                             "test_provider",
                                             "get_article",
                                             "get_article_for_job",
                                             "list_articles",
                                             "save_article",
                                             "get_project_dir",
                                             "get_article_seo",
                                             "get_article_warnings",
                                             "open_video_search",
                                             "open_own_video_page",
                                             "pick_video_file",
                                             "copy_to_clipboard",
                                             "read_clipboard_video_link",
                                             "save_website_target",
                                             "test_website_target",
                                             "publish_to_website",
                                             "export_markdown_files",
                                             "export_images",
                                             "export_pdf",
                                             "list_local_models",
                                             "list_brand_voices",
                                             "save_brand_voice",
                                             "delete_brand_voice",
                                             "set_default_brand_voice",
                                             "download_local_model",
                                             "cancel_local_model_download",
                                             "delete_local_model",
                                             "select_local_model",
                                             "export_article_html",
                                             "generate_social_post",
                                             "list_export_targets",
                                             "save_wordpress_target",
                                             "remove_export_target",
                                             "test_wordpress_target",
                                             "publish_to_wordpress",
                                             "probe_url",
                                             "schedule_post",
                                             "list_scheduled_posts",
                                             "cancel_scheduled_post",
                                             "reschedule_post",
                                             "send_scheduled_post_now",
                                             "delete_scheduled_post"};
  EXPECT_EQ(serve(command_table()).names(), expected);
}

TEST_F(DispatcherTest, AppInfoIsAnsweredOnTheCallingThreadBeforeDispatchReturns) {
  // The full table is served here, since app_info comes from it and not from an entry bound in the
  // test.
  auto& dispatcher = serve(command_table());
  std::optional<Outcome> outcome;
  std::thread::id answered_on;
  // The empty env has neither state nor handle and the payload is empty text, so app_info has to
  // answer without any of them. The callback records its own thread for the comparison below.
  ASSERT_TRUE(dispatcher.dispatch("app_info", Payload::json(""), {}, [&](Outcome o) {
    outcome = std::move(o);
    answered_on = std::this_thread::get_id();
  }));
  // Read straight after dispatch() with no waiting: an answer sent from a pool thread could still
  // be missing here. It is fatal because *outcome is dereferenced below.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(answered_on, std::this_thread::get_id());
  EXPECT_EQ(
      *outcome,
      Outcome::success(R"({"name":"Quillory","version":"0.9.13","os":"linux","arch":"x86_64"})"));
}

TEST_F(DispatcherTest, ANameMatchesOnlyItselfWholeAndWithCase) {
  auto& dispatcher = serve(command_table());
  // The near misses are a different case, a trailing space, a prefix, the empty name and a plural
  // of a real command. Trimming, case folding or prefix matching would let one of them through.
  for (std::string_view name : {"App_info", "app_info ", "app", "", "get_jobs"}) {
    SCOPED_TRACE(name);
    bool done = false;
    // For an unknown name dispatch() returns false and leaves the callback uncalled, so a caller
    // that waits on the callback must look at the return value first.
    EXPECT_FALSE(
        dispatcher.dispatch(name, Payload::json("{}"), bare_env(), [&](Outcome) { done = true; }));
    EXPECT_FALSE(done);
  }
  // invoke_blocking turns that false into a failure string, quoting the name as it was given.
  EXPECT_EQ(failure_text(call("App_info", "{}")), "command App_info not found");
}

// A get_job whose body records each id it receives.
struct RecordingGetJob {
  // Has no lock: the tests call get_job one at a time and wait for each outcome, so a push never
  // overlaps another push or a read.
  std::vector<std::string> ids;
  CommandEntry entry() {
    // The lambda keeps this, so the RecordingGetJob must stay in place, neither moved nor
    // destroyed, for as long as calls to its entry can run.
    return bind_command(
        kGetJob,
        [this](const app::CallEnv&, std::string id) -> std::expected<records::Job, AppError> {
          // Copies the id before the next line moves it into the returned job; in the other order
          // an emptied string could be recorded.
          ids.push_back(id);
          return records::Job{.id = std::move(id)};
        });
  }
};

TEST_F(DispatcherTest, AnUnreadableArgumentIsAStringAndTheBodyDoesNotRun) {
  RecordingGetJob get_job;
  serve({get_job.entry()});
  struct Case {
    std::string_view args;
    std::string_view reason;
  };
  // Empty text and a JSON array read like an object without the key, and ID does not match id.
  // Broken JSON is also reported against the argument being read: the last text has six
  // characters, so the parser meets its end at column 6.
  for (auto c : std::to_array<Case>({
           {"{}", "command get_job missing required key id"},
           {"", "command get_job missing required key id"},
           {R"({"ID":"x"})", "command get_job missing required key id"},
           {"[\"x\"]", "command get_job missing required key id"},
           {R"({"id":null})", "invalid type: null, expected a string"},
           {R"({"id":5})", "invalid type: integer `5`, expected a string"},
           {"{\"id\":", "EOF while parsing a value at line 1 column 6"},
       })) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(failure_text(call("get_job", std::string(c.args))),
              "invalid args `id` for command `get_job`: " + std::string(c.reason));
  }
  // call() has waited for every answer above, so an empty list shows that no bad argument reached
  // the body, not that a body is still to run.
  EXPECT_TRUE(get_job.ids.empty());

  const Outcome ok = call("get_job", R"({"id":" x ","other":1})");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(get_job.ids, std::vector<std::string>{" x "});  // no trimming, other keys ignored
}

TEST_F(DispatcherTest, InjectedParametersAreResolvedFirst) {
  RecordingGetJob get_job;
  serve({get_job.entry(), bind_command(kPickVideoFile), bind_command(kListJobs)});
  // The arguments lack id as well, yet the message names state: injected parameters are checked
  // before the payload is read.
  EXPECT_EQ(failure_text(call("get_job", "{}", {.state = nullptr})),
            "invalid args `state` for command `get_job`: the application state is not available");
  // Leaving app out of the initializer makes the handle null. pick_video_file is bound without a
  // body, so the check also comes ahead of the "not available in this build" answer.
  EXPECT_EQ(
      failure_text(call("pick_video_file", "{}", {.state = std::make_shared<app::AppState>()})),
      "invalid args `app` for command `pick_video_file`: the application handle is not "
      "available");
  EXPECT_TRUE(get_job.ids.empty());

  // A raw payload fails only the arguments that are read.
  std::promise<Outcome> raw;
  // call() takes only text, so a raw payload goes through dispatch() directly, and a promise
  // carries the outcome back to this thread.
  ASSERT_TRUE(dispatcher_->dispatch("get_job", Payload::raw_bytes(), bare_env(),
                                    [&](Outcome o) { raw.set_value(std::move(o)); }));
  EXPECT_EQ(failure_text(raw.get_future().get()),
            "invalid args `id` for command `get_job`: the payload is raw bytes, not JSON");
  std::promise<Outcome> no_args;
  // list_jobs reads no argument, so the raw payload raises no complaint and the call gets as far
  // as the answer for a command bound without a body.
  ASSERT_TRUE(dispatcher_->dispatch("list_jobs", Payload::raw_bytes(), bare_env(),
                                    [&](Outcome o) { no_args.set_value(std::move(o)); }));
  EXPECT_EQ(no_args.get_future().get(),
            Outcome::error_value(R"({"kind":"internal","message":"the command list_jobs is not )"
                                 R"(available in this build"})"));
}

TEST_F(DispatcherTest, RunAtIsASigned64BitJsonInteger) {
  std::vector<std::int64_t> seen;
  serve({bind_command(kReschedulePost,
                      [&](const app::CallEnv&, std::string,
                          std::int64_t run_at) -> std::expected<db::ScheduledPost, AppError> {
                        seen.push_back(run_at);
                        return db::ScheduledPost{.run_at = run_at};
                      })});
  // Includes both ends of the signed 64-bit range, which a reader going through double would not
  // keep exactly: 9223372036854775807 would round to 9223372036854775808.
  for (std::string_view at : {"5", "-5", "9223372036854775807", "-9223372036854775808"}) {
    SCOPED_TRACE(at);
    EXPECT_TRUE(call("reschedule_post", R"({"id":"p","runAt":)" + std::string(at) + "}").ok);
  }
  EXPECT_EQ(seen, (std::vector<std::int64_t>{5, -5, INT64_MAX, INT64_MIN}));

  struct Case {
    std::string_view at;
    std::string_view reason;
  };
  // A number written with a point or exponent is refused even when its value is whole, so 1e9 is
  // reported as 1000000000.0. One past INT64_MAX is still an integer, hence "invalid value" where
  // the others say "invalid type".
  for (auto c : std::to_array<Case>({
           {"5.0", "invalid type: floating point `5.0`, expected i64"},
           {"1e9", "invalid type: floating point `1000000000.0`, expected i64"},
           {"\"5\"", "invalid type: string \"5\", expected i64"},
           {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
           {"null", "invalid type: null, expected i64"},
       })) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(
        failure_text(call("reschedule_post", R"({"id":"p","runAt":)" + std::string(c.at) + "}")),
        "invalid args `runAt` for command `reschedule_post`: " + std::string(c.reason));
  }
  // Still the four accepted values, so none of the refused ones reached the body as a rounded or
  // clamped number.
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(DispatcherTest, EnumerationsAndRecordsUseTheSharedReader) {
  std::vector<media::SearchPlatform> platforms;
  std::vector<records::NewJob> inputs;
  serve({bind_command(kOpenVideoSearch,
                      [&](const app::CallEnv&, media::SearchPlatform p,
                          std::string) -> std::expected<void, AppError> {
                        platforms.push_back(p);
                        return {};
                      }),
         bind_command(kCreateJob,
                      [&](const app::CallEnv&,
                          records::NewJob input) -> std::expected<records::Job, AppError> {
                        inputs.push_back(input);
                        return records::Job{.id = "j"};
                      })});
  // Variant names are matched with case, so YouTube is refused although youtube is listed. The
  // message lists the variants in order, so adding a platform changes this text.
  EXPECT_EQ(failure_text(call("open_video_search", R"({"platform":"YouTube","query":"q"})")),
            "invalid args `platform` for command `open_video_search`: unknown variant `YouTube`, "
            "expected one of `youtube`, `vimeo`, `dailymotion`, `x`, `tiktok`, `facebook`, "
            "`google`");
  // A body returning void has no value to write, and its success is the JSON text null.
  EXPECT_EQ(call("open_video_search", R"({"platform":"google","query":"q"})"),
            Outcome::success("null"));
  EXPECT_EQ(platforms, std::vector{media::SearchPlatform::google});

  // Deliberately lacks density and content_type. The first is required and is added for the
  // accepted call; the second is never sent, so that its default shows.
  const std::string options = R"("ai_mode":"cloud","format":"summary","style":"opinion")";
  EXPECT_EQ(failure_text(call("create_job", R"({"input":{"source":"s"}})")),
            "invalid args `input` for command `create_job`: missing field `options`");
  // The missing field lies one level down, inside options, but the message names only density,
  // together with the top-level argument input.
  EXPECT_EQ(
      failure_text(call("create_job", R"({"input":{"source":"s","options":{)" + options + "}}}")),
      "invalid args `input` for command `create_job`: missing field `density`");
  // Unknown keys are ignored at both levels: extra beside options, and unknown within it.
  EXPECT_TRUE(call("create_job", R"({"input":{"source":"s","extra":1,"options":{)" + options +
                                     R"(,"density":"high","unknown":true}}})")
                  .ok);
  // One entry means the two refused inputs did not run the body. Fatal, because the next lines
  // index the vector.
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].options.density, records::FrameDensity::high);
  EXPECT_EQ(inputs[0].options.content_type, records::ContentType::seo);  // the default
}

TEST_F(DispatcherTest, AWebsiteConfigNeedsAllSixFields) {
  std::vector<exports::WebsiteConfig> configs;
  serve({bind_command(
      kTestWebsiteTarget,
      [&](const app::CallEnv&, std::optional<std::string>, exports::WebsiteConfig config,
          std::optional<std::string>) -> std::expected<exports::SendResult, AppError> {
        configs.push_back(config);
        return exports::SendResult{.ok = true, .status_code = 201};
      })});
  // Everything but fields. An empty auth_header counts as present, so the first error is about the
  // key that is really absent.
  const std::string five = R"("url":"https://w.example/api","method":"POST","auth":"none",)"
                           R"("auth_header":"","images":"none")";
  EXPECT_EQ(failure_text(call("test_website_target", "{\"config\":{" + five + "}}")),
            "invalid args `config` for command `test_website_target`: missing field `fields`");
  // A null id and an omitted third argument are both accepted, as are the unknown keys x and
  // extra. The body sets just ok and status_code, so the remaining values in the answer are
  // SendResult's defaults, with the absent link written as null.
  EXPECT_EQ(call("test_website_target",
                 "{\"id\":null,\"config\":{" + five +
                     R"(,"fields":[{"from":"title","to":"t","x":1}],"extra":true}})"),
            Outcome::success(
                R"({"ok":true,"status_code":201,"message":"","link":null,"images_sent":0})"));
  ASSERT_EQ(configs.size(), 1u);
  // Shows that the mapping arrived as title to t, and that the ignored x left no further entry
  // behind.
  EXPECT_EQ(configs[0].fields, (std::vector<exports::FieldMap>{{"title", "t"}}));
}

TEST_F(DispatcherTest, AMissingOrNullOptionalArgumentIsAbsent) {
  std::vector<std::optional<std::string>> reasons;
  serve({bind_command(kSaveArticle,
                      [&](const app::CallEnv&, std::string, std::string,
                          std::optional<std::string> reason) -> std::expected<void, AppError> {
                        reasons.push_back(reason);
                        return {};
                      })});
  // Leaves reason out, while the next call sends it as null; both must reach the body as nullopt.
  EXPECT_EQ(call("save_article", R"({"id":"a","docJson":"{}"})"), Outcome::success("null"));
  EXPECT_TRUE(call("save_article", R"({"id":"a","docJson":"{}","reason":null})").ok);
  EXPECT_TRUE(call("save_article", R"({"id":"a","docJson":"{}","reason":"autosave"})").ok);
  // Optional means absent or null, not any type: a number is an error and is not quietly treated
  // as absent.
  EXPECT_EQ(failure_text(call("save_article", R"({"id":"a","docJson":"{}","reason":1})")),
            "invalid args `reason` for command `save_article`: invalid type: integer `1`, "
            "expected a string");
  // Argument keys are camelCase on the wire, so doc_json is just an unknown key and docJson is
  // reported missing.
  EXPECT_EQ(failure_text(call("save_article", R"({"id":"a","doc_json":"{}"})")),
            "invalid args `docJson` for command `save_article`: command save_article missing "
            "required key docJson");
  // Three entries for five calls: the two failed ones never ran the body.
  EXPECT_EQ(reasons,
            (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, "autosave"}));
}

TEST_F(DispatcherTest, BodyOutcomesBecomeTheirValues) {
  // Covers three ways to end without a result: an AppError keeps its own kind and message, an
  // exception becomes kind internal with its what() text, and delete_job, bound without a body,
  // gets a fixed message.
  serve({bind_command(
             kGetJob,
             [](const app::CallEnv&, std::string id) -> std::expected<records::Job, AppError> {
               if (id.starts_with("gone")) return std::unexpected(AppError::not_found("job gone"));
               throw std::runtime_error("disk on fire");
             }),
         bind_command(kDeleteJob)});
  EXPECT_EQ(call("get_job", R"({"id":"gone"})"),
            Outcome::error_value(R"({"kind":"not_found","message":"job gone"})"));
  EXPECT_EQ(call("get_job", R"({"id":"x"})"),
            Outcome::error_value(R"({"kind":"internal","message":"disk on fire"})"));
  EXPECT_EQ(call("delete_job", R"({"id":"x"})"),
            Outcome::error_value(R"({"kind":"internal","message":"the command delete_job is not )"
                                 R"(available in this build"})"));
}

// Whatever escapes running an entry is answered, and the pool's threads
// live on to serve the next calls.
TEST_F(DispatcherTest, AnEntryThatThrowsIsAnsweredAndThePoolGoesOn) {
  // Built by hand instead of with bind_command, so the exception leaves run itself and has to be
  // caught by whatever runs the entry.
  CommandEntry throwing{.name = "throwing",
                        .run = [](const Payload& payload, const app::CallEnv&) -> Outcome {
                          // The payload picks the exception: bad_alloc is answered with a fixed
                          // sentence, while logic_error is answered with its own what() text.
                          if (payload.text().find("memory") != std::string::npos)
                            throw std::bad_alloc();
                          throw std::logic_error("broken entry");
                        }};
  serve({throwing, bind_command(kDeleteJob)});
  // Six rounds of two calls make twelve throws against four threads. If each throw cost a worker,
  // the fifth call would find none left and wait forever.
  for (int i = 0; i < 6; ++i) {  // more calls than the pool has threads
    EXPECT_EQ(call("throwing", R"({"x":"memory"})"),
              Outcome::error_value(
                  R"({"kind":"internal","message":"not enough memory for this command"})"));
    EXPECT_EQ(call("throwing", "{}"),
              Outcome::error_value(R"({"kind":"internal","message":"broken entry"})"));
  }
  // delete_job has no body, so ok is false in any case; what counts is that an answer still
  // arrives.
  EXPECT_FALSE(call("delete_job", R"({"id":"x"})").ok);
}

// A result type whose writer fails, to show the result path's fallback.
struct Unwritable {};

}  // namespace
}  // namespace quillory::ipc

// Described like every result, so its command has a typed description.
template <>
struct quillory::util::json::Record<quillory::ipc::Unwritable> {
  static constexpr std::string_view name = "Unwritable";
  // The empty tuple describes a record without fields.
  static constexpr auto fields = std::tuple{};
};
// A specialization has to be declared in a namespace enclosing its template and before the first
// use that would instantiate it. That is why quillory::ipc is closed above and reopened below,
// ahead of the test that binds Unwritable.
template <>
struct quillory::util::json::Codec<quillory::ipc::Unwritable> {
  // Throws after the body has already succeeded, so the failure can come only from turning the
  // result into JSON.
  static void write(JsonWriter&, const quillory::ipc::Unwritable&) {
    throw std::runtime_error("cannot write this");
  }
};

namespace quillory::ipc {
namespace {

TEST_F(DispatcherTest, AResultThatCannotBeWrittenIsAJsonErrorString) {
  // Static storage outlives the fixture's dispatcher_, which is destroyed after the locals of the
  // test.
  static constexpr Signature<Unwritable> kUnwritable{"unwritable", kInjectsNothing};
  serve({bind_command(kUnwritable, [](const app::CallEnv&) -> std::expected<Unwritable, AppError> {
    return Unwritable{};
  })});
  // The writer's exception is answered as a plain string with the prefix "JSON error: ", unlike an
  // exception from a body, which gives an object of kind internal.
  EXPECT_EQ(failure_text(call("unwritable", "")), "JSON error: cannot write this");
}

// One body waits on a latch that only the test releases; another answers at once.
TEST_F(DispatcherTest, ABlockedCallDoesNotHoldUpALaterOne) {
  // A latch instead of a sleep makes the order certain: slow cannot finish before count_down(),
  // however fast or slow the machine is.
  std::latch release(1);
  static constexpr Signature<std::string> kSlow{"slow", kInjectsNothing};
  static constexpr Signature<std::string> kQuick{"quick", kInjectsNothing};
  auto& dispatcher =
      serve({bind_command(kSlow,
                          [&](const app::CallEnv&) -> std::expected<std::string, AppError> {
                            release.wait();
                            return "slow";
                          }),
             bind_command(kQuick, [](const app::CallEnv&) -> std::expected<std::string, AppError> {
               return "quick";
             })});
  std::promise<Outcome> slow;
  // Returning at all shows that the body runs on another thread, since release.wait() on this one
  // would never end.
  ASSERT_TRUE(dispatcher.dispatch("slow", Payload::json(""), bare_env(),
                                  [&](Outcome o) { slow.set_value(std::move(o)); }));
  // Finishes while slow still holds one of the four workers. With a pool of one thread, this line
  // would wait forever.
  EXPECT_EQ(call("quick", ""), Outcome::success("\"quick\""));
  auto slow_outcome = slow.get_future();
  // A zero wait only asks whether the future is ready; timeout means slow is still unanswered
  // after quick was served.
  EXPECT_EQ(slow_outcome.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // The checks before this are EXPECTs on purpose: a fatal one would return with the body still
  // waiting on a latch that is about to be destroyed.
  release.count_down();
  EXPECT_EQ(slow_outcome.get(), Outcome::success("\"slow\""));
}

TEST_F(DispatcherTest, ParallelCallsEachGetExactlyTheirOwnOutcome) {
  // The argument list names one key, text, for the one string parameter, so each call sends a
  // number as a string that identifies its own answer.
  static constexpr Signature<std::string, std::string> kEcho{"echo", kInjectsNothing, {"text"}};
  auto& dispatcher = serve({bind_command(
      kEcho, [](const app::CallEnv&, std::string text) -> std::expected<std::string, AppError> {
        return text;
      })});
  constexpr int kCalls = 50;
  // Counts answers per call, starting from zero. They are atomic so that a duplicate answer from
  // another thread is counted as 2 and not lost.
  std::array<std::atomic<int>, kCalls> answers{};
  std::array<std::string, kCalls> outcomes;
  std::latch finished(kCalls);
  std::vector<std::jthread> callers;
  for (int t = 0; t < 5; ++t) {
    // Copies t, because the loop changes it while the threads already run.
    callers.emplace_back([&, t] {
      // Each thread takes every fifth index, so thread 2 sends 2, 7, 12 up to 47; the five threads
      // cover all 50 with no overlap.
      for (int i = t; i < kCalls; i += 5) {
        const std::string args = R"({"text":")" + std::to_string(i) + "\"}";
        // Copies i, since the callback may run after the loop has moved on. Each index has its own
        // slot in outcomes, so the strings need no lock.
        ASSERT_TRUE(dispatcher.dispatch("echo", Payload::json(args), bare_env(), [&, i](Outcome o) {
          outcomes[i] = o.json;
          answers[i]++;
          // Comes after both writes, so that once wait() returns they are visible to the main
          // thread.
          finished.count_down();
        }));
      }
    });
  }
  // Waits for the answers, not for the callers: a caller is done once it has dispatched, perhaps
  // before its calls are answered.
  finished.wait();
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(answers[i].load(), 1) << i;
    // Call 7 must give back "7" in quotes; a swapped outcome would show another number here even
    // though every count is 1.
    EXPECT_EQ(outcomes[i], "\"" + std::to_string(i) + "\"");
  }
}

}  // namespace
}  // namespace quillory::ipc
