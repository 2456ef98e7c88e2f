// A scripted scenario: a spoken video (what the speech stand-in hears, the
// scenes of its video) and the replies a good model gives to every request
// the pipeline sends about it, in one article language. "pinbox" is a
// product review; "shelf" a home-repair how-to; "talk" a podcast interview;
// "soup" a cooking lesson that says its numbers in words.
//
// The data lives in tests/peers/scenario: "<name>_video.json" holds the
// video (title, presenter, the spoken language, the fixture file built
// from it, scenes, the timed segments) and each scene's frame description
// and price reading; "<name>_<variant>.json" holds the replies of the
// writing steps in one article language (the variant names the language:
// "en", "ja", "de", "ar"), and may name another video file of the same folder
// ("video": a German video of the subject, say). A reply entry is
//   {"name": schema name, "when": [texts the prompt holds, all of them],
//    "reply": JSON value, or a text sent as it is}
// and the first entry whose name and texts fit a request answers it; an
// entry with "repair": [texts] answers only a repair turn whose problems
// hold each of them (the writer mends what it is told on the second try). A
// request with a picture is told apart by the picture's mean colour: the
// scene whose colour (its flat colour with its white box mixed in) is
// nearest answers the "frame" and "prices" requests (and "regions": the
// scenes show nobody, so nothing is to be hidden).
//
// A reply file may name another one ("replies_of": "pinbox_en") whose
// replies answer what its own do not: a writer that keeps to the other
// file's language whatever the job asks for.
//
// A reply file may hold "frames", the "frame" reply of each scene in
// order, in place of the video's: the captions a model gives when the
// article's language is not the video's.
//
// The reply file also holds the job options of a scenario run ("options",
// with its own content type) and what the finished article must show
// ("expect", read by the tests' scenario checks); one file may serve
// several content types, its entries told apart by the texts each
// content type's prompts hold.
//
// Inside a reply, {"$line": "text"} stands for the number that opens the
// first prompt line holding the text ("12. …" or "[12] …"): the sentence
// a check flags, the text a correction is for, the fact a section uses;
// {"$between": ["first", "last"]} stands for the prompt's lines between the
// line holding "first" and the one holding "last" (a text returned as it
// was sent). An entry whose texts the prompt lacks does not fit.
//
// Read once, then const: any thread may answer at once.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::peers {

struct ScriptedRequest;

struct ScenarioSegment {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  std::string text;
};

struct ScenarioScene {
  int64_t start_ms = 0;
  std::array<double, 3> mean{};  // the picture's mean red, green and blue, 0 to 255
  nlohmann::json describe;       // the "frame" reply
  nlohmann::json prices;         // the "prices" reply's list
};

struct ScenarioVideo {
  std::string title;                 // the video's title tag
  std::string presenter;             // who speaks
  std::string language = "english";  // what the speech stand-in reports
  std::string fixture;               // the built video file (tests/fixtures)
  int64_t duration_ms = 0;
  std::vector<ScenarioScene> scenes;
  std::vector<ScenarioSegment> segments;

  // The speech stand-in's scenario ("segments" in seconds, "language",
  // each request a piece of the audio).
  nlohmann::json speech_scenario() const;
};

struct ScenarioReply {
  std::string name;
  std::vector<std::string> when;
  nlohmann::json reply;
  std::vector<std::string> repair;  // none: any turn; else a repair turn holding each
};

class ReviewScenario {
 public:
  // Reads the scenario's two files; the error names the file and what is
  // wrong with it.
  static std::expected<ReviewScenario, std::string> read(const std::filesystem::path& video,
                                                         const std::filesystem::path& replies);
  // The scenario `name` of the source tree with its reply file `variant`
  // ("<name>_<variant>.json") and the video that file names. Throws
  // std::runtime_error with read()'s message when it cannot be read.
  static ReviewScenario named(std::string_view name, std::string_view variant);
  // The review scenario "pinbox" in `language` ("en", "ja").
  static ReviewScenario pinbox(std::string_view language) { return named("pinbox", language); }

  const ScenarioVideo& video() const { return video_; }
  const nlohmann::json& job_options() const { return options_; }
  const nlohmann::json& expectations() const { return expect_; }
  const std::vector<ScenarioReply>& replies() const { return replies_; }

  // The reply text for the request; none when nothing in the scenario fits.
  std::optional<std::string> answer(const ScriptedRequest& request) const;

 private:
  std::optional<std::string> answer_picture(const ScriptedRequest& request) const;

  ScenarioVideo video_;
  std::vector<ScenarioReply> replies_;
  nlohmann::json options_ = nlohmann::json::object();
  nlohmann::json expect_ = nlohmann::json::object();
};

// tests/peers/scenario in the source tree.
std::filesystem::path scenario_dir();

// The mean red, green and blue of the request's first picture; none when
// it has none that decodes.
std::optional<std::array<double, 3>> first_picture_mean(const ScriptedRequest& request);

}  // namespace quillory::peers
