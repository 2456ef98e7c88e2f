/*
 * Holds what a scenario's job left behind against the scenario's expectations, and prepares the
 * job options, terms and server options for such a run. A ScenarioRun names a scenario, variant,
 * depth and perhaps a content type; run_scenario() loads it, and the checks look up its JSON
 * expectations by key. expect_scenario_requests() reads what the scripted server was asked,
 * expect_survival() compares the writer's replies with the article, and expect_scenario_article()
 * goes through the transcript, the article file and the stored record. Failures are reported
 * through GoogleTest. Environment variables can keep a copy of the job's files or rewrite the
 * expected Markdown.
 */
#include "support/scenario_checks.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <span>

#include "db/articles.hpp"
#include "export/html.hpp"
#include "export/markdown.hpp"
#include "media/transcript_file.hpp"
#include "prompts/languages.hpp"
#include "records/job.hpp"
#include "support/survival_check.hpp"
#include "support/temp_dir.hpp"
#include "util/json_codec.hpp"
#include "util/unicode.hpp"
#include "writing/article.hpp"

namespace quillory::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using writing::ArticleSection;

std::string lower(std::string_view text) { return util::unicode::to_lower(text); }

// The heading and every text of the section's blocks, one per line.
std::string section_text(const ArticleSection& s) {
  std::string out = s.heading;
  // The line break between texts keeps a searched phrase from matching across two blocks.
  auto line = [&](std::string_view text) { out.append("\n").append(text); };
  for (const writing::Block& block : s.blocks) {
    if (const auto* p = std::get_if<writing::Paragraph>(&block)) line(p->text);
    if (const auto* h = std::get_if<writing::Heading>(&block)) line(h->text);
    if (const auto* q = std::get_if<writing::Quote>(&block)) line(q->text);
    if (const auto* f = std::get_if<writing::Figure>(&block)) line(f->caption);
    if (const auto* l = std::get_if<writing::List>(&block)) {
      for (const std::string& item : l->items) line(item);
    }
  }
  return out;
}

std::string framing_text(const writing::Article& a) {
  std::string out = a.title + "\n" + a.summary + "\n" + a.intro + "\n" + a.conclusion;
  for (const auto& item : a.faq) out += "\n" + item.question + "\n" + item.answer;
  return out;
}

// Each verdict must stand in its own section and in no other. Sections count from one and leave
// out the fixed lists: with "section" 2 and a body of three, the first and third must lack the
// text and the second must hold it. A number outside the body, such as 0, asks that no section
// holds it.
void expect_verdicts(const json& verdicts, const std::vector<std::string>& body) {
  for (const json& v : verdicts) {
    const std::string says = lower(v.at("says").get<std::string>());
    const std::size_t home = v.at("section").get<std::size_t>();
    for (std::size_t i = 0; i < body.size(); ++i) {
      const bool there = body[i].find(says) != std::string::npos;
      EXPECT_EQ(there, i + 1 == home)
          << "\"" << says << "\" in section " << i + 1 << " (its own: " << home << "):\n"
          << body[i];
    }
  }
}

void expect_figures(const json& figures, const std::vector<const ArticleSection*>& body) {
  for (const json& f : figures) {
    const std::size_t n = f.at("section").get<std::size_t>();
    // Ends this check before body[n - 1] is read past the end. An ASSERT returns from this
    // function only, so the caller's later checks still run.
    ASSERT_LE(n, body.size());
    const std::string frame = f.at("frame").get<std::string>();
    const writing::Figure* shown = nullptr;
    for (const writing::Block& block : body[n - 1]->blocks) {
      const auto* figure = std::get_if<writing::Figure>(&block);
      // If the frame appears twice in the section, the later figure's caption is the one compared.
      if (figure != nullptr && figure->frame_id == frame) shown = figure;
    }
    ASSERT_NE(shown, nullptr) << frame << " is not in section " << n;
    EXPECT_EQ(shown->caption, f.at("caption").get<std::string>()) << frame;
  }
}

bool set(const char* text) { return text != nullptr && *text != '\0'; }

// Picks the part for this run: by content type and then depth, or by depth alone. A missing key
// throws from at(). The reference points into the scenario, so the caller must keep that alive; a
// temporary from run_scenario() would leave it dangling.
const json& run_expectations(const peers::ReviewScenario& scenario, const ScenarioRun& run) {
  const json& expect = scenario.expectations();
  return set(run.content_type) ? expect.at(run.content_type).at(run.depth) : expect.at(run.depth);
}

// A missing key gives an empty list. For expect_lines_held() that means that no line may turn up,
// so an unexpected warning or repair fails even where the expectations are silent.
std::vector<std::string> texts_at(const json& object, const char* key) {
  return object.value(key, std::vector<std::string>{});
}

// Each line holds one of the texts, and each text is held by a line.
void expect_lines_held(const std::vector<std::string>& lines, const std::vector<std::string>& texts,
                       std::string_view what) {
  const auto holds = [](const std::string& line, const std::string& text) {
    return lower(line).find(lower(text)) != std::string::npos;
  };
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::ranges::any_of(texts, [&](const std::string& t) { return holds(line, t); }))
        << what << " not expected: " << line;
  }
  for (const std::string& text : texts) {
    EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& l) { return holds(l, text); }))
        << what << " expected but not there: " << text;
  }
}

// The job heard the scenario's speech: each segment once, at its time, also
// when the audio went to the speech server in pieces.
void expect_transcript(const fs::path& job_dir, const peers::ScenarioVideo& video) {
  auto transcript = media::load_transcript(job_dir);
  ASSERT_TRUE(transcript) << transcript.error().message();
  std::vector<std::string> heard;
  // Times and text form one string, so a single comparison finds a lost, doubled, shifted or
  // misplaced segment. Only the heard text is trimmed.
  for (const media::Segment& s : transcript->segments)
    heard.push_back(fmt::format("{} {} {}", s.start_ms, s.end_ms, util::unicode::trim(s.text)));
  std::vector<std::string> spoken;
  for (const peers::ScenarioSegment& s : video.segments)
    spoken.push_back(fmt::format("{} {} {}", s.start_ms, s.end_ms, s.text));
  EXPECT_EQ(heard, spoken);
}

void expect_warnings(const writing::Article& article, const json& expect) {
  std::vector<std::string> warnings;
  for (const ArticleSection& s : article.sections) {
    for (const std::string& w : s.warnings) warnings.push_back(s.id + ": " + w);
  }
  expect_lines_held(warnings, texts_at(expect, "warnings"), "section warning");
}

// The opening of the HTML export: the article element with the stored
// article's language and, for a right-to-left one, its direction.
void expect_html_opening(const db::ArticleRecord& record, const writing::Article& article,
                         const std::string& opening) {
  EXPECT_EQ(record.language, article.language);
  const std::string html = exports::article_element_html(
      exports::render_html(json::parse(record.doc_json), exports::LevelOne::keep,
                           [](std::string_view src) { return std::optional<std::string>(src); }),
      record.language);
  EXPECT_TRUE(html.starts_with(opening + "\n")) << html.substr(0, 200);
}

// Both the golden comparison and job_markdown() use this text. An image keeps only its file name
// and moves under images/, so "a/b.jpg" becomes "images/b.jpg"; one line break is added at the
// end.
std::string stored_markdown(const db::ArticleRecord& record) {
  return exports::render_markdown(
             json::parse(record.doc_json), exports::LevelOne::drop,
             [](std::string_view src) {
               return std::optional<std::string>("images/" + fs::path(src).filename().string());
             }) +
         "\n";
}

void expect_markdown(const fs::path& job_dir, const db::Pool& pool, const writing::Article& article,
                     const json& expect) {
  // The job's id is the last part of its folder's path. A path that ends in a slash would give an
  // empty name.
  auto record = db::fetch_article_for_job(pool, job_dir.filename().string());
  ASSERT_TRUE(record && *record);
  if (expect.contains("html")) expect_html_opening(**record, article, expect.at("html"));
  const std::string golden = expect.at("markdown").get<std::string>();
  const std::string markdown = stored_markdown(**record);
  const fs::path file = peers::scenario_dir() / "golden" / golden;
  // Whatever its value, even empty, the variable makes the run write the golden file and return
  // without comparing, so such a run proves nothing about the Markdown.
  if (std::getenv("QUILLORY_UPDATE_GOLDEN") != nullptr) {
    write_file(file, markdown);
    return;
  }
  EXPECT_EQ(markdown, read_file(file)) << "the export differs from " << file;
}

}  // namespace

std::string job_markdown(const fs::path& job_dir, const db::Pool& pool) {
  auto record = db::fetch_article_for_job(pool, job_dir.filename().string());
  // A failed lookup and a job without an article both come back as an empty string, so the caller
  // cannot tell them apart.
  if (!record || !*record) return {};
  return stored_markdown(**record);
}

peers::ScriptedModelOptions scenario_server_options(
    std::shared_ptr<const peers::ReviewScenario> scenario) {
  peers::ScriptedModelOptions options{.mode = peers::ScriptMode::strict,
                                      .scenario = std::move(scenario)};
  if (const char* record = std::getenv("QUILLORY_SCENARIO_RECORD")) options.record = record;
  return options;
}

// Also names the folder into which a kept job is copied; the content type is part of it, so two
// runs that differ only in that do not write over each other.
std::string run_name(const ScenarioRun& run) {
  return set(run.content_type)
             ? fmt::format("{}_{}_{}_{}", run.scenario, run.variant, run.content_type, run.depth)
             : fmt::format("{}_{}_{}", run.scenario, run.variant, run.depth);
}

// GoogleTest finds this by its name and argument type and prints the run with it, instead of the
// object's raw bytes.
void PrintTo(const ScenarioRun& run, std::ostream* out) { *out << run_name(run); }

peers::ReviewScenario run_scenario(const ScenarioRun& run) {
  return peers::ReviewScenario::named(run.scenario, run.variant);
}

std::string scenario_job_options(const ScenarioRun& run) {
  // Later steps win: the defaults come first, the scenario's own options are patched over them,
  // and the run's depth and content type are set last. In a merge patch a null removes the key.
  json options = json::parse(util::json::to_json(records::JobOptions{}));
  options.merge_patch(run_scenario(run).job_options());
  options["depth"] = run.depth;
  if (set(run.content_type)) options["content_type"] = run.content_type;
  return options.dump();
}

ReaderTerms scenario_article_terms(const ScenarioRun& run) {
  const peers::ReviewScenario scenario = run_scenario(run);
  // These lists stand at the top of the expectations and hold for each depth, unlike those from
  // run_expectations().
  const json& expect = scenario.expectations();
  std::vector<std::string> said;
  for (const peers::ScenarioSegment& segment : scenario.video().segments)
    said.push_back(segment.text);
  return {
      .names = texts_at(expect, "names"),
      .steps = texts_at(expect, "steps"),
      .details = texts_at(expect, "details"),
      .said = std::move(said),
      .said_language = prompts::normalize_language_code(scenario.video().language).value_or("en")};
}

std::vector<std::string> unanswered_requests(const peers::ScriptedModelServer& server) {
  std::vector<std::string> out;
  for (const peers::ScriptedRequest& r : server.unanswered()) {
    // Its first line, and the heading it is about when it names one.
    const std::string prompt = r.prompt();
    std::string line =
        fmt::format("{}: {}", r.name,
                    prompt.substr(0, std::min<std::size_t>(prompt.find_first_of("\r\n"), 120)));
    for (std::string_view label : {"\nHeading: ", "\nSection heading: "}) {
      const auto at = prompt.find(label);
      if (at == std::string::npos) continue;
      // Skips the line break that starts the label and stops before the next one. With the label
      // at 40 and the line's end at 60, 19 characters from 41 on are taken.
      line += " |" + prompt.substr(at + 1, prompt.find_first_of("\r\n", at + 1) - at - 1);
      break;
    }
    out.push_back(std::move(line));
  }
  return out;
}

std::vector<std::string> repair_turns(const peers::ScriptedModelServer& server) {
  std::vector<std::string> out;
  for (const peers::ScriptedRequest& r : server.requests()) {
    const std::vector<std::string> texts = r.user_texts();
    // A first request has one user text; further ones mean that the model was asked again, and the
    // last of them is what is reported.
    if (texts.size() < 2) continue;
    std::string problems = texts.back().substr(0, texts.back().find("\r\n\r\n"));
    std::ranges::replace(problems, '\r', ' ');
    std::ranges::replace(problems, '\n', ' ');
    out.push_back(fmt::format("{}: {}", r.name, problems));
  }
  return out;
}

namespace {

// The numbered sentences of every fact check sent ("12. text" below
// "Sentences:"), in the order sent, lower-cased.
std::vector<std::string> checked_sentences(const peers::ScriptedModelServer& server) {
  std::vector<std::string> out;
  for (const peers::ScriptedRequest& r : server.requests()) {
    if (r.name != "grounding") continue;
    const std::string prompt = r.prompt();
    const auto list = prompt.find("\nSentences:");
    if (list == std::string::npos) continue;
    // "12. text" lines up to the first line that is not one.
    for (std::size_t at = prompt.find('\n', list + 1) + 1; at != 0 && at < prompt.size();) {
      // The last line may lack a break: end is then the prompt's size, at moves one past it and
      // the loop stops.
      const std::size_t end = std::min(prompt.find('\n', at), prompt.size());
      std::string_view line = std::string_view(prompt).substr(at, end - at);
      if (line.ends_with('\r')) line.remove_suffix(1);
      // The number must be there and be all digits. A dot at 0 is tested apart, because all_of()
      // holds for an empty range and would let a line that starts with ". " through.
      const auto dot = line.find(". ");
      if (dot == 0 || dot == std::string_view::npos ||
          !std::ranges::all_of(line.substr(0, dot), [](char c) { return c >= '0' && c <= '9'; }))
        break;
      out.push_back(lower(line.substr(dot + 2)));
      at = end + 1;
    }
  }
  return out;
}

}  // namespace

void expect_scenario_requests(const peers::ScriptedModelServer& server, const ScenarioRun& run) {
  // Compared with an empty list rather than by empty(), so that a failure prints the requests.
  EXPECT_EQ(unanswered_requests(server), std::vector<std::string>{});
  const peers::ReviewScenario scenario = run_scenario(run);
  const json& expect = run_expectations(scenario, run);
  expect_lines_held(repair_turns(server), texts_at(expect, "repairs"), "repair turn");
  const std::vector<std::string> checked = checked_sentences(server);
  // The text has to match a whole checked sentence, so one that was cut in two or joined to
  // another fails here.
  for (const std::string& text : texts_at(expect, "sentences")) {
    EXPECT_NE(std::ranges::find(checked, lower(text)), checked.end())
        << "no fact check was sent this as one sentence: " << text;
  }
}

namespace {

// Whether a later request is the repair turn of request `at`: the same
// step and first prompt, with more turns. The repaired answer is not kept.
bool repaired_later(std::span<const peers::ScriptedRequest> requests, std::size_t at) {
  const peers::ScriptedRequest& r = requests[at];
  const std::string prompt = r.prompt();
  const std::size_t turns = r.user_texts().size();
  // Only later requests count, and only with more user texts, so of a first request with one text,
  // a repair with two and another with three, just the last one is kept.
  return std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(at) + 1, requests.end(),
                     [&](const peers::ScriptedRequest& later) {
                       return later.name == r.name && later.user_texts().size() > turns &&
                              later.prompt() == prompt;
                     });
}

// The writer's replies the article is made of: per section (by its
// heading) the last accepted one, and the last of the fast article, the
// framing, the FAQ and the fixed lists. A request comes after the one it
// repairs or reviews, so "last" holds whatever order independent calls
// take; a section whose review was not taken keeps its first reply, and
// an answer its repair turn replaced counts for nothing.
std::vector<WriterReply> accepted_replies(const peers::ScriptedModelServer& server,
                                          const peers::ReviewScenario& scenario,
                                          const writing::Article& article) {
  constexpr std::array<std::string_view, 5> kWriters = {"fast_article", "section", "framing", "faq",
                                                        "extras"};
  std::vector<std::string> kept_first;
  if (article.generation) {
    for (const ArticleSection& s : article.sections) {
      if (std::ranges::find(article.generation->review_kept_original, s.id) !=
          article.generation->review_kept_original.end())
        kept_first.push_back("section \"" + s.heading + "\"");
    }
  }
  std::vector<WriterReply> out;
  const std::vector<peers::ScriptedRequest> requests = server.requests();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const peers::ScriptedRequest& r = requests[i];
    if (std::ranges::find(kWriters, r.name) == kWriters.end()) continue;
    if (repaired_later(requests, i)) continue;
    // The reply is looked up again in the scenario, by the request. One that has no answer or is
    // not JSON is skipped; parse() is told not to throw.
    const std::optional<std::string> text = scenario.answer(r);
    if (!text) continue;
    json reply = json::parse(*text, nullptr, false);
    if (reply.is_discarded()) continue;
    const std::string label =
        r.name == "section" ? "section \"" + reply.value("heading", "") + "\"" : r.name;
    const auto seen = std::ranges::find(out, label, &WriterReply::label);
    if (seen == out.end()) {
      out.push_back({label, std::move(reply)});
    } else if (std::ranges::find(kept_first, label) == kept_first.end()) {
      seen->reply = std::move(reply);
    }
  }
  return out;
}

// The file's listed removals that apply to the run: those of its depth,
// and those that name none.
std::vector<ExpectedRemoval> expected_removals(const json& expect, const ScenarioRun& run) {
  std::vector<ExpectedRemoval> out;
  for (const json& e : expect.value("removals", json::array())) {
    if (e.value("depth", run.depth) != run.depth) continue;
    out.push_back({e.at("text").get<std::string>(), e.at("reason").get<std::string>()});
  }
  return out;
}

}  // namespace

void expect_survival(const peers::ScriptedModelServer& server, const fs::path& job_dir,
                     const ScenarioRun& run) {
  const peers::ReviewScenario scenario = run_scenario(run);
  auto article = writing::parse_article(read_file(job_dir / writing::kArticleFile));
  ASSERT_TRUE(article) << article.error().text();
  const std::vector<WriterReply> replies = accepted_replies(server, scenario, *article);
  // Without this the check below could pass with no reply to compare.
  EXPECT_FALSE(replies.empty());
  EXPECT_EQ(survival_faults(replies, *article, expected_removals(scenario.expectations(), run),
                            texts_at(scenario.expectations(), "names")),
            std::vector<std::string>{});
}

void expect_scenario_article(const fs::path& job_dir, const db::Pool& pool,
                             const ScenarioRun& run) {
  // The copy is made before any check, so the files of a failing run are kept too, and copy errors
  // are ignored so that they do not fail the test.
  if (const char* keep = std::getenv("QUILLORY_SCENARIO_KEEP")) {
    std::error_code ignored;
    fs::create_directories(keep, ignored);
    fs::copy(job_dir, fs::path(keep) / run_name(run),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ignored);
  }
  const peers::ReviewScenario scenario = run_scenario(run);
  const json& expect = run_expectations(scenario, run);
  expect_transcript(job_dir, scenario.video());
  auto article = writing::parse_article(read_file(job_dir / writing::kArticleFile));
  ASSERT_TRUE(article) << article.error().text();

  std::vector<const ArticleSection*> body;
  std::vector<std::string> headings;
  std::vector<std::string> texts;
  // Two texts are built: this one with the framing and the fixed lists, for what must be absent
  // anywhere, and one of the body sections alone, for what must be present.
  std::string all = lower(framing_text(*article));
  for (const ArticleSection& s : article->sections) {
    all += "\n" + lower(section_text(s));
    if (s.id.starts_with("x-")) continue;  // the fixed lists
    // body, headings and texts grow together, so a section number in the expectations means the
    // same section in each.
    body.push_back(&s);
    headings.push_back(s.heading);
    texts.push_back(lower(section_text(s)));
  }
  EXPECT_EQ(headings, expect.at("headings").get<std::vector<std::string>>());
  expect_verdicts(expect.at("verdicts"), texts);
  const std::string joined = fmt::format("{}", fmt::join(texts, "\n"));
  for (const std::string& text : expect.at("present").get<std::vector<std::string>>())
    EXPECT_NE(joined.find(lower(text)), std::string::npos) << "missing: " << text;
  for (const std::string& text : expect.at("absent").get<std::vector<std::string>>())
    EXPECT_EQ(all.find(lower(text)), std::string::npos) << "still there: " << text;
  expect_figures(expect.at("figures"), body);
  expect_warnings(*article, expect);
  EXPECT_GE(article->faq.size(), expect.at("faq").get<std::size_t>());
  const auto words = writing::count_article_words(*article);
  EXPECT_GE(words, expect.at("words").at(0).get<uint64_t>());
  EXPECT_LE(words, expect.at("words").at(1).get<uint64_t>());
  expect_markdown(job_dir, pool, *article, expect);
}

}  // namespace quillory::testing
