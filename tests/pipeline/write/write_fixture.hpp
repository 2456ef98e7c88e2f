// What the write stage tests share: the planning stages' fixture (a job row
// in a real database and its folder, the real router in front of the
// scripted model server, a log capture), a completer that answers by schema
// name, and a sink that records what the stage sent, with the section files
// present when each section was announced.
#pragma once

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/jobs.hpp"
#include "jobs/events.hpp"
#include "jobs/stage.hpp"
#include "pipeline/common/llm.hpp"
#include "pipeline/plan/plan_stage_fixture.hpp"
#include "pipeline/scripted_completer.hpp"
#include "pipeline/write/parts_folder.hpp"
#include "support/temp_dir.hpp"

namespace quillory::pipeline::write_test {

using plan_test::kRejectedKey;
inline constexpr std::string_view kNothingFlagged = R"({"unsupported":[],"repeated":[]})";

// Sentences the clean-up passes leave as they are.
inline const std::vector<std::string> kSentences = {
    "The export panel opens from the File menu.",
    "Choosing a common file format keeps the project easy to share with clients.",
    "The finished file appears in the output folder afterwards.",
    "Clients can open the file on almost any device.",
    "Picking the right format early saves a second export later.",
    "The output folder can be changed in the preferences.",
};

// `n` times the word, single-spaced.
inline std::string words(int n, std::string_view word) {
  return fmt::format("{}", fmt::join(std::vector<std::string_view>(n, word), " "));
}

// `n` words that no clean-up pass takes for a repeat, a number or a name:
// made-up lower-case words, ten to a sentence; `seed` gives other words.
inline std::string plain_words(int n, int seed = 0) {
  static constexpr std::string_view kC = "bdfgklmnprstvz";
  static constexpr std::string_view kV = "aeiou";
  std::string out;
  for (int k = 0; k < n; ++k) {
    const auto w = static_cast<std::size_t>(seed * 997 + k);
    std::string word{kC[w % kC.size()], kV[(w / kC.size()) % kV.size()], kC[(w / 70) % kC.size()],
                     kV[(w / 980 + w) % kV.size()], 'x'};
    if (k % 10 == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    out += word;
    out += (k % 10 == 9 || k + 1 == n) ? ". " : " ";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// A section reply of `paragraphs` paragraphs of two sentences each.
inline std::string section_reply(std::string heading, std::size_t paragraphs = 2) {
  nlohmann::json blocks = nlohmann::json::array();
  for (std::size_t i = 0; i < paragraphs; ++i) {
    blocks.push_back({{"kind", "paragraph"},
                      {"text", kSentences[(2 * i) % kSentences.size()] + " " +
                                   kSentences[(2 * i + 1) % kSentences.size()]}});
  }
  return nlohmann::json{{"heading", std::move(heading)}, {"blocks", blocks}, {"quote", nullptr}}
      .dump();
}

// The "enum" of a figure's frame id in a section schema; none offered
// when the schema has no figure.
inline std::vector<std::string> figure_ids(const nlohmann::json& schema) {
  for (const nlohmann::json& variant : schema["properties"]["blocks"]["items"]["anyOf"]) {
    if (variant["properties"]["kind"]["enum"][0] == "figure") {
      return variant["properties"]["frameId"]["enum"].get<std::vector<std::string>>();
    }
  }
  return {};
}

// Answers each request from the queue of its schema name, else from that
// name's standing answer (the checks flag nothing, the transcript fix
// offers a text that changes no line, the extras and proofreading find
// nothing to add or mend); a name with neither fails the request. Records
// every request.
class NamedCompleter final : public Completer {
 public:
  using Result = std::expected<ai::ChatReply, ai::AiError>;

  std::map<std::string, std::deque<Result>, std::less<>> queued;
  std::map<std::string, Result, std::less<>> standing = {
      {"grounding", reply_text(std::string(kNothingFlagged))},
      {"quote_check", reply_text(R"({"complete":true})")},
      {"transcript_fix", reply_text(R"({"text":""})")},
      {"extras", reply_text(R"({"pros":[],"cons":[],"bestFor":[],"notFor":[],"objectives":[],)"
                            R"("recap":[],"takeaways":[],"mentions":[],"requirements":[],)"
                            R"("troubleshooting":[],"guest":[],"whatsNew":[]})")},
      {"proofread", reply_text(R"({"corrections":[]})")}};
  std::vector<ai::ChatRequest> requests;
  // Runs before each answer with the request's name.
  std::function<void(std::string_view)> on_request;

  void script(std::string_view name, std::string text, std::optional<std::string> finish = "stop") {
    queued[std::string(name)].push_back(reply_text(std::move(text), std::move(finish)));
  }

  Result complete(ai::RouteStep, const ai::ChatRequest& request) override {
    requests.push_back(request);
    const std::string name = request.schema ? request.schema->name : "";
    if (on_request) on_request(name);
    if (auto q = queued.find(name); q != queued.end() && !q->second.empty()) {
      Result next = std::move(q->second.front());
      q->second.pop_front();
      return next;
    }
    if (auto s = standing.find(name); s != standing.end()) return s->second;
    return std::unexpected(ai::AiError::other("nothing scripted for " + name));
  }

  std::vector<const ai::ChatRequest*> of(std::string_view name) const {
    std::vector<const ai::ChatRequest*> out;
    for (const auto& r : requests) {
      if (r.schema && r.schema->name == name) out.push_back(&r);
    }
    return out;
  }
};

// The first user message of a request.
inline std::string prompt_of(const ai::ChatRequest& request) {
  return message_text(request.messages.at(0));
}

// Records every event; for each section announced, the names of the files
// then in the folder of section files.
class WriteSink final : public jobs::JobEventSink {
 public:
  explicit WriteSink(std::filesystem::path parts) : parts_(std::move(parts)) {}

  void progress(jobs::JobProgress e) override {
    std::lock_guard lock(mu_);
    progress_.push_back(std::move(e));
  }
  void stage_changed(jobs::JobStageChanged) override {}
  void status_changed(jobs::JobStatusChanged) override {}
  void transcript_segment(jobs::TranscriptSegmentEvent) override {}
  void frame_described(jobs::FrameDescribed) override {}
  void section_written(jobs::ArticleSectionWritten e) override {
    std::set<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(parts_, ec)) {
      files.insert(entry.path().filename().string());
    }
    std::lock_guard lock(mu_);
    sections_.push_back({std::move(e), std::move(files)});
  }

  struct Announced {
    jobs::ArticleSectionWritten event;
    std::set<std::string> files_then;
  };
  std::vector<Announced> sections() const {
    std::lock_guard lock(mu_);
    return sections_;
  }
  // The stage's own share and message of each progress event.
  std::vector<std::pair<double, std::optional<std::string>>> stage_progress() const {
    std::lock_guard lock(mu_);
    std::vector<std::pair<double, std::optional<std::string>>> out;
    for (const auto& e : progress_) {
      out.emplace_back(
          e.progress * static_cast<double>(records::kStageCount) - static_cast<double>(e.stage),
          e.message);
    }
    return out;
  }

 private:
  const std::filesystem::path parts_;
  mutable std::mutex mu_;  // guards the members below
  std::vector<jobs::JobProgress> progress_;
  std::vector<Announced> sections_;
};

// The planning stages' fixture (job row, folder, router, scripted server,
// log capture) with the sink above and a completer that answers by name.
class WriteStageTest : public plan_test::PlanStageTest {
 protected:
  WriteStageTest() { services_.data_dir = dir_.path(); }

  std::filesystem::path parts() const { return parts_folder(job_dir()); }
  std::string part_text(std::string_view name) const {
    return quillory::testing::read_file(parts() / std::string(name));
  }

  // A fresh context of the job as it is now, sending to `events_`; the row
  // is stored once.
  jobs::StageContext& context() {
    if (!inserted_) {
      EXPECT_TRUE(db::insert_job(pool_, job_).has_value());
      inserted_ = true;
    }
    context_.emplace(job_, job_dir(), control_, pool_, events_, records::Stage::write, clock_);
    return *context_;
  }

  std::shared_ptr<WriteSink> events_ = std::make_shared<WriteSink>(parts());
  std::optional<jobs::StageContext> context_;
  NamedCompleter completer_;
};

}  // namespace quillory::pipeline::write_test
