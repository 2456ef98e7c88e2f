/*
 * Loads a scripted video and its replies from JSON files and answers model requests from them.
 * ReviewScenario::read builds the video and an ordered list of replies, and named finds the two
 * files in the scenario folder and turns a failed read into an exception. After that, answer works
 * on the loaded data without changing it. Picture requests are matched to a scene by mean colour;
 * others get the first entry that fits and whose placeholders the prompt can fill. An empty
 * optional means that nothing scripted answers the request.
 */
#include "peers/review_scenario.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "media/image.hpp"
#include "peers/scripted_model.hpp"
#include "util/base64.hpp"

#ifndef QUILLORY_SCENARIO_DIR
#error "QUILLORY_SCENARIO_DIR names tests/peers/scenario"
#endif

namespace quillory::peers {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Parsing runs without exceptions, so a missing file and a malformed one both come back as a
// message naming the path.
std::expected<json, std::string> read_json_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("{}: cannot be read", path.string()));
  std::ostringstream text;
  text << in.rdbuf();
  json value = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(fmt::format("{}: not JSON", path.string()));
  return value;
}

// "rrggbb" as three channel values.
std::array<double, 3> hex_colour(const std::string& hex) {
  std::array<double, 3> out{};
  // Stops at the first incomplete pair, leaving the remaining channels at 0: "ff80" gives 255,
  // 128, 0. Digits past the sixth are ignored.
  for (std::size_t i = 0; i < 3 && 2 * i + 2 <= hex.size(); ++i) {
    unsigned value = 0;
    std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, value, 16);
    out[i] = value;
  }
  return out;
}

// The scene's flat colour with its white box mixed in by the box's share of
// the picture.
std::array<double, 3> scene_mean(const json& scene, const json& picture) {
  const json& box = scene.at("box");
  const double area = picture.at("width").get<double>() * picture.at("height").get<double>();
  // Items 2 and 3 of the box are its sides. A 50 by 40 box in a 100 by 80 picture has a share of
  // 0.25, so a channel of 100 becomes 75 + 63.75 = 138.75.
  const double share = box.at(2).get<double>() * box.at(3).get<double>() / area;
  std::array<double, 3> mean = hex_colour(scene.at("colour").get<std::string>());
  for (double& channel : mean) channel = channel * (1 - share) + 255 * share;
  return mean;
}

// `stem` names the fixture when the video names none ("<stem>.mp4").
ScenarioVideo video_from(const json& v, const std::string& stem) {
  // Fields read with at() are required and throw a json exception when absent, which
  // ReviewScenario::read turns into an error; those read with value() have defaults.
  ScenarioVideo video{.title = v.at("title").get<std::string>(),
                      .presenter = v.at("presenter").get<std::string>(),
                      .language = v.value("language", "english"),
                      .fixture = v.value("fixture", stem + ".mp4"),
                      .duration_ms = v.at("duration_ms").get<int64_t>()};
  for (const json& s : v.at("scenes")) {
    video.scenes.push_back({s.at("start_ms").get<int64_t>(), scene_mean(s, v.at("picture")),
                            s.at("describe"), s.value("prices", json::array())});
  }
  // A segment is an array of start, end and text, in that order, with times in milliseconds.
  for (const json& s : v.at("segments"))
    video.segments.push_back({s.at(0).get<int64_t>(), s.at(1).get<int64_t>(), s.at(2)});
  return video;
}

// The number opening the first line of `prompt` ("12. …" or "[12] …") that
// holds `text`; none when no such line does.
std::optional<int64_t> number_of_line(std::string_view prompt, std::string_view text) {
  for (std::size_t at = 0; at < prompt.size();) {
    std::size_t end = prompt.find('\n', at);
    if (end == std::string_view::npos) end = prompt.size();
    std::string_view line = prompt.substr(at, end - at);
    // Moved on before the checks, so that each continue below goes to the next line. On a last
    // line without a line break this passes the end and stops the loop.
    at = end + 1;
    if (line.find(text) == std::string_view::npos) continue;
    const bool bracketed = line.starts_with('[');
    if (bracketed) line.remove_prefix(1);
    int64_t number = 0;
    auto [stop, ec] = std::from_chars(line.data(), line.data() + line.size(), number);
    // A line that holds the text but opens with no number is passed over, so an earlier mention in
    // running prose does not end the search.
    if (ec != std::errc() || stop == line.data()) continue;
    std::string_view rest(stop, static_cast<std::size_t>(line.data() + line.size() - stop));
    // The mark after the number must match the opening: "[12] Roles" and "12. Roles" give 12,
    // while "12) Roles" is skipped.
    if (bracketed ? rest.starts_with("] ") : rest.starts_with(". ")) return number;
  }
  return std::nullopt;
}

// The lines of `prompt` after the one holding `first` and before the next
// one holding `last`, without the line breaks that end them; none when the
// prompt lacks either.
std::optional<std::string> lines_between(std::string_view prompt, std::string_view first,
                                         std::string_view last) {
  const auto at = prompt.find(first);
  if (at == std::string_view::npos) return std::nullopt;
  const auto from = prompt.find('\n', at);
  if (from == std::string_view::npos) return std::nullopt;
  // Searching from the line break means that a `last` on the same line as `first` does not count.
  const auto end = prompt.find(last, from);
  if (end == std::string_view::npos) return std::nullopt;
  // For "A:\nx\ny\nB:" with the marks "A:" and "B:", `from` is 2 and `end` is 7, so four
  // characters from index 3 are taken, and trimming the final line break leaves "x\ny".
  std::string_view text = prompt.substr(from + 1, end - from - 1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}

// The reply with every {"$line": text} replaced by its number and every
// {"$between": [first, last]} by the prompt's lines between; none when the
// prompt lacks what one of them looks for.
std::optional<json> filled(const json& reply, std::string_view prompt) {
  // Only an object whose sole key is the placeholder is replaced; one with further keys is treated
  // as ordinary data and walked below.
  if (reply.is_object() && reply.size() == 1 && reply.contains("$line")) {
    auto number = number_of_line(prompt, reply["$line"].get_ref<const std::string&>());
    if (!number) return std::nullopt;
    return json(*number);
  }
  if (reply.is_object() && reply.size() == 1 && reply.contains("$between")) {
    const json& marks = reply["$between"];
    auto text = lines_between(prompt, marks.at(0).get_ref<const std::string&>(),
                              marks.at(1).get_ref<const std::string&>());
    if (!text) return std::nullopt;
    return json(*text);
  }
  if (!reply.is_structured()) return reply;
  // Works on a copy, so the scripted entry keeps its placeholders for the next request. items()
  // walks arrays as well as objects.
  json out = reply;
  for (auto& [key, value] : out.items()) {
    auto part = filled(value, prompt);
    // One placeholder that cannot be filled drops the whole reply, which lets answer go on to the
    // next entry.
    if (!part) return std::nullopt;
    value = std::move(*part);
  }
  return out;
}

// An entry with neither `when` nor `repair` fits every request of its name. Since entries are
// tried in order, narrower ones have to stand before it.
bool fits(const ScenarioReply& entry, const ScriptedRequest& request, const std::string& prompt) {
  if (entry.name != request.name) return false;
  for (const std::string& text : entry.when) {
    if (prompt.find(text) == std::string::npos) return false;
  }
  // A repair entry needs a second user turn and looks for its texts in the latest one only, so the
  // first request of a conversation never gets it.
  if (entry.repair.empty()) return true;
  const std::vector<std::string> turns = request.user_texts();
  if (turns.size() < 2) return false;
  return std::ranges::all_of(entry.repair, [&](const std::string& text) {
    return turns.back().find(text) != std::string::npos;
  });
}

// A scripted string goes out bare, without quotes, so a scenario can also give replies that are
// not JSON. Other values are dumped compactly, with invalid UTF-8 replaced where dump would
// otherwise throw.
std::string reply_text(const json& reply) {
  if (reply.is_string()) return reply.get<std::string>();
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

json ScenarioVideo::speech_scenario() const {
  json out = json::array();
  // Times change from milliseconds to seconds. The cast comes before the division to keep the
  // fraction: 1500 gives 1.5, not 1.
  for (const ScenarioSegment& s : segments) {
    out.push_back({{"text", " " + s.text},
                   {"start", static_cast<double>(s.start_ms) / 1000},
                   {"end", static_cast<double>(s.end_ms) / 1000}});
  }
  // Audio longer than the speech stage's pieces comes in several requests.
  return {{"segments", std::move(out)}, {"language", language}, {"pieces", true}};
}

std::expected<ReviewScenario, std::string> ReviewScenario::read(const fs::path& video,
                                                                const fs::path& replies) {
  auto v = read_json_file(video);
  if (!v) return std::unexpected(v.error());
  auto r = read_json_file(replies);
  if (!r) return std::unexpected(r.error());
  ReviewScenario scenario;
  try {
    // The stem gives the default fixture: "board_video.json" leads to "board_video.mp4".
    scenario.video_ = video_from(*v, video.stem().string());
    std::vector<json> entries = r->at("replies").get<std::vector<json>>();
    // A reply file may answer the rest from another one of the folder: the
    // same replies for a job that asks for another language.
    if (r->contains("replies_of")) {
      // The other file is looked up beside this one. Its entries are added after this file's own,
      // so the own ones are tried first. Only its "replies" are used; a "replies_of" in it is not
      // followed.
      const fs::path other =
          replies.parent_path() / (r->at("replies_of").get<std::string>() + ".json");
      auto o = read_json_file(other);
      if (!o) return std::unexpected(o.error());
      for (const json& entry : o->at("replies")) entries.push_back(entry);
    }
    for (const json& entry : entries) {
      scenario.replies_.push_back(
          {entry.at("name").get<std::string>(), entry.value("when", std::vector<std::string>{}),
           entry.at("reply"), entry.value("repair", std::vector<std::string>{})});
    }
    // A job written in another language asks for its captions in that
    // language: the reply file may answer the frames in it, scene by scene.
    if (r->contains("frames")) {
      const json& frames = r->at("frames");
      // Frames and scenes are paired by index, so a differing count is refused rather than leaving
      // some scenes with their old description.
      if (!frames.is_array() || frames.size() != scenario.video_.scenes.size()) {
        return std::unexpected(fmt::format("{}: \"frames\" holds one reply per scene of {}",
                                           replies.string(), video.string()));
      }
      for (std::size_t i = 0; i < frames.size(); ++i)
        scenario.video_.scenes[i].describe = frames[i];
    }
    scenario.options_ = r->value("options", json::object());
    scenario.expect_ = r->value("expect", json::object());
  } catch (const json::exception& e) {
    // The exception does not tell which file the bad value came from, so the message names both.
    return std::unexpected(fmt::format("{} or {}: {}", video.string(), replies.string(), e.what()));
  }
  return scenario;
}

fs::path scenario_dir() { return QUILLORY_SCENARIO_DIR; }

// With the name "board" and the variant "en", the replies come from "board_en.json" and the video
// from "board_video.json", unless the reply file names another video.
ReviewScenario ReviewScenario::named(std::string_view name, std::string_view variant) {
  const fs::path dir = scenario_dir();
  const fs::path replies = dir / fmt::format("{}_{}.json", name, variant);
  auto file = read_json_file(replies);
  if (!file) throw std::runtime_error(file.error());
  // Points into `file`, which has to stay alive until the path below is built. A "video" that is
  // not a string counts as absent.
  const json* video = file->is_object() && file->contains("video") ? &(*file)["video"] : nullptr;
  auto scenario =
      read(dir / (video != nullptr && video->is_string() ? video->get<std::string>()
                                                         : fmt::format("{}_video.json", name)),
           replies);
  if (!scenario) throw std::runtime_error(scenario.error());
  return std::move(*scenario);
}

std::optional<std::string> ReviewScenario::answer(const ScriptedRequest& request) const {
  // These names never reach the reply list, so an entry scripted under one of them has no effect.
  if (request.name == "frame" || request.name == "prices" || request.name == "regions")
    return answer_picture(request);
  const std::string prompt = request.prompt();
  for (const ScenarioReply& entry : replies_) {
    if (!fits(entry, request, prompt)) continue;
    // An entry that fits but cannot be filled from this prompt does not end the search.
    if (auto reply = filled(entry.reply, prompt)) return reply_text(*reply);
  }
  return std::nullopt;
}

// Picks the scene whose mean colour is nearest to that of the request's first picture. No distance
// is too great, so a picture unlike every scene still gets the closest one's answer.
std::optional<std::string> ReviewScenario::answer_picture(const ScriptedRequest& request) const {
  auto mean = first_picture_mean(request);
  if (!mean || video_.scenes.empty()) return std::nullopt;
  const ScenarioScene* nearest = nullptr;
  // Any finite distance beats this, so the first scene is taken at once. The strict comparison
  // below then keeps the earlier scene on a tie.
  double best = std::numeric_limits<double>::infinity();
  for (const ScenarioScene& scene : video_.scenes) {
    double distance = 0;
    // The squared distance orders scenes just as the true one does, so no root is needed. Means 10
    // and 20 away in a single channel compare as 100 and 400.
    for (std::size_t i = 0; i < 3; ++i)
      distance += ((*mean)[i] - scene.mean[i]) * ((*mean)[i] - scene.mean[i]);
    if (distance < best) {
      best = distance;
      nearest = &scene;
    }
  }
  if (request.name == "frame") return reply_text(nearest->describe);
  if (request.name == "regions") return reply_text(json{{"regions", json::array()}});
  return reply_text(json{{"prices", nearest->prices}});
}

// Only the first image part counts: if it cannot be read, the result is empty even when later
// parts hold usable pictures.
std::optional<std::array<double, 3>> first_picture_mean(const ScriptedRequest& request) {
  const json body = request.body();
  if (!body.is_object() || !body.contains("messages")) return std::nullopt;
  for (const json& message : body["messages"]) {
    const json content = message.value("content", json());
    // Content given as a plain string holds no image parts, so the message is skipped.
    if (!content.is_array()) continue;
    for (const json& part : content) {
      if (part.value("type", "") != "image_url") continue;
      const std::string url = part.value("image_url", json::object()).value("url", "");
      const auto comma = url.find(',');
      // The picture must be embedded in the URL itself; nothing is fetched. The base64 text starts
      // after the first comma.
      if (!url.starts_with("data:") || comma == std::string::npos) return std::nullopt;
      auto bytes = util::decode_base64(std::string_view(url).substr(comma + 1));
      if (!bytes) return std::nullopt;
      auto picture = media::decode_picture(*bytes);
      if (!picture || picture->empty()) return std::nullopt;
      // The sums below step through three bytes per pixel, so the picture has to be in this format
      // first.
      const media::Picture rgb = media::convert_picture(*picture, media::PixelFormat::rgb);
      std::array<double, 3> sum{};
      const auto pixels = rgb.pixels();
      for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        for (std::size_t c = 0; c < 3; ++c) sum[c] += pixels[i + c];
      }
      // Whole pixels, matching what the loop added up: 6 bytes make 2 pixels, and each channel's
      // sum is divided by 2.
      const double count = static_cast<double>(pixels.size() / 3);
      for (double& channel : sum) channel /= count;
      return sum;
    }
  }
  return std::nullopt;
}

}  // namespace quillory::peers
