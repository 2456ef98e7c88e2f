// Stand-in for whisper-server in tests: the real command line and the real
// "/" and "/inference" exchange (multipart upload, json, verbose_json or text
// replies). Behaviour beyond that comes from the scenario (peers/standin.hpp).
#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "peers/standin.hpp"

namespace {

using nlohmann::json;
namespace standin = quillory::peers::standin;

constexpr std::string_view kWithValue[] = {"-m", "-t", "--host", "--port"};
constexpr standin::ServerSpec kSpec{"whisper-server", kWithValue, {}, "/"};

std::string field(const httplib::Request& req, const std::string& name, std::string fallback) {
  return req.has_file(name) ? req.get_file_value(name).content : fallback;
}

// One segment over the first two seconds (or the whole audio when shorter),
// its words spread evenly across it.
json default_segments(const std::string& text, double duration) {
  double end = std::min(duration, 2.0);
  std::istringstream words_in(text);
  std::vector<std::string> words{std::istream_iterator<std::string>(words_in), {}};
  json words_out = json::array();
  for (std::size_t i = 0; i < words.size(); ++i) {
    double step = end / static_cast<double>(words.size());
    words_out.push_back({{"word", " " + words[i]},
                         {"start", step * static_cast<double>(i)},
                         {"end", step * static_cast<double>(i + 1)},
                         {"t_dtw", -1},
                         {"probability", 0.9}});
  }
  return json::array({{{"id", 0},
                       {"text", " " + text},
                       {"start", 0.0},
                       {"end", end},
                       {"tokens", json::array()},
                       {"words", words_out},
                       {"temperature", 0.0},
                       {"avg_logprob", -0.1},
                       {"no_speech_prob", 0.01}}});
}

// Where the next piece of the audio starts, for a scenario with "pieces".
class PieceCursor {
 public:
  // The segments that start inside the piece of `duration` seconds that
  // comes next, timed from its start.
  json next_piece(const json& segments, double duration) {
    std::lock_guard lock(mu_);
    const double start = start_;
    json out = json::array();
    double last_end = 0;
    for (json segment : segments) {
      const double at = segment.value("start", 0.0);
      last_end = std::max(last_end, segment.value("end", 0.0));
      if (at < start || at >= start + duration) continue;
      segment["start"] = at - start;
      segment["end"] = segment.value("end", at) - start;
      out.push_back(std::move(segment));
    }
    start_ = start + duration >= last_end ? 0.0 : start + duration;
    return out;
  }

 private:
  std::mutex mu_;
  double start_ = 0;
};

void inference(const standin::Context& ctx, PieceCursor& cursor, const httplib::Request& req,
               httplib::Response& res) {
  ctx.record(req);
  ctx.delay_reply();
  const standin::Scenario& s = ctx.scenario();
  if (s.status) {
    res.status = *s.status;
    res.set_content(R"({"error":"stand-in failure"})", "application/json");
    return;
  }
  if (!req.has_file("file")) {
    res.set_content(R"({"error":"no 'file' field in the request"})", "application/json");
    return;
  }
  const std::string& audio = req.get_file_value("file").content;
  // 16 kHz mono 16-bit WAV after a 44-byte header.
  double duration = audio.size() > 44 ? static_cast<double>(audio.size() - 44) / 32000.0 : 0.0;
  std::string text = s.reply.value_or("Stand-in transcript.");
  std::string format = field(req, "response_format", "json");
  if (format == "text") {
    res.set_content(text + "\n", "text/plain; charset=utf-8");
  } else if (format == "verbose_json") {
    json segments = s.segments ? json::parse(*s.segments) : default_segments(text, duration);
    if (s.segments && s.pieces) segments = cursor.next_piece(segments, duration);
    json reply{{"task", "transcribe"},
               {"language", s.language},
               {"duration", duration},
               {"text", text},
               {"segments", segments}};
    res.set_content(reply.dump(), "application/json");
  } else {
    res.set_content(json{{"text", text}}.dump(), "application/json");
  }
}

}  // namespace

int main(int argc, char** argv) {
  return standin::run(
      kSpec,
      [](httplib::Server& server, const standin::Context& ctx) {
        auto cursor = std::make_shared<PieceCursor>();
        server.Post("/inference",
                    [&ctx, cursor](const httplib::Request& req, httplib::Response& res) {
                      inference(ctx, *cursor, req, res);
                    });
      },
      argc, argv);
}
