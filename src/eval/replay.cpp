/*
 * Runs the text clean-up again over a stored article and saves the result in the same folder under
 * a new name. replay_write must be able to read the article, the frames and the transcript; the
 * source info may be missing. One article object then passes through section cleaning, the merging
 * of thin sections, the framing texts and the final polish, each step working on what the one
 * before left. The outline is redone last, and its failure does not change the result.
 */
#include "eval/replay.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "eval/project_files.hpp"
#include "media/frames_file.hpp"
#include "media/transcript_file.hpp"
#include "pipeline/frames/faces.hpp"
#include "pipeline/steps/outline_rules.hpp"
#include "text/article_polish.hpp"
#include "text/filters.hpp"
#include "text/loose_ends.hpp"
#include "text/names.hpp"
#include "text/section_cleanup.hpp"
#include "text/section_context.hpp"
#include "text/term_context.hpp"
#include "text/word_allowance.hpp"
#include "util/fsio.hpp"
#include "writing/article.hpp"
#include "writing/planning.hpp"

namespace quillory::eval {
namespace {

namespace fs = std::filesystem;

// The least a section's budget can be, however many sections share the target.
constexpr std::uint32_t kLeastBudget = 60;
// The limit for a section with little speech, lowered to the budget when that is smaller.
constexpr std::uint32_t kFloorWords = 90;
constexpr std::uint32_t kMostWords = 500;
// Taken off the word target before the rest is shared among the sections.
constexpr std::uint32_t kFramingWords = 300;
constexpr std::int64_t kAroundMs = 10'000;
// Names of their own, so a replay does not overwrite the stored article and outline.
constexpr std::string_view kReplayedArticle = "article.replayed.json";
constexpr std::string_view kReplayedOutline = "outline.replayed.json";

// Clamps where a plain cast would wrap: 4294967301 would become 5.
std::uint32_t saturated_u32(std::uint64_t n) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// A required file read and parsed; "<name>: <reason>" or "<name>: <parse error>".
template <class Parse>
auto read_required(const fs::path& project, std::string_view name, Parse parse)
    -> std::expected<typename decltype(parse(std::string_view()))::value_type, std::string> {
  auto text = read_project_file(project, name);
  if (!text) return std::unexpected(std::move(text.error()));
  // The parsed value outlives `text`, so a parser used here must return data of its own and no
  // views into its input.
  auto parsed = parse(*text);
  if (!parsed) return std::unexpected(fmt::format("{}: {}", name, parsed.error().text()));
  return std::move(*parsed);
}

// Filled by replay_write and only read afterwards. `terms` is collected from the frames and the
// transcript, so those two must be set first.
struct ReplayInputs {
  std::vector<media::FrameRecord> frames;
  media::Transcript transcript;
  std::optional<media::SourceInfo> source;
  text::TermContext terms;
};

// Each section cleaned for its range widened on both sides and tidied to its limit.
void replay_sections(std::vector<writing::ArticleSection>& sections, std::uint32_t word_target,
                     const ReplayInputs& in, const text::Language& language) {
  const std::span<const media::Segment> segments = in.transcript.segments;
  for (writing::ArticleSection& section : sections) {
    const writing::OutlineSection range{.start_ms = section.start_ms, .end_ms = section.end_ms};
    // Speech is counted over the section's own times, not the widened ones, so the margin does not
    // raise the limit. The section count is the one before thin sections are merged.
    const std::uint32_t limit = replay_section_limit(word_target, sections.size(),
                                                     text::section_spoken_words(segments, range));
    const std::int64_t from = text::shift_ms(section.start_ms, -kAroundMs);
    const std::int64_t to = text::shift_ms(section.end_ms, kAroundMs);
    const text::ScreenTexts screen = text::screen_text_for_range(in.frames, from, to);
    const text::SectionMaterial material{.heading = section.heading,
                                         .screen_text = screen.screen_text,
                                         .frames = in.frames,
                                         .segments = segments,
                                         .from_ms = from,
                                         .to_ms = to};
    // The blocks are moved out and put back after three passes: cleaning against the material,
    // cutting to the limit, then tidying what the cut left.
    std::vector<writing::Block> blocks =
        text::clean_section_blocks(in.terms, std::move(section.blocks), material, language).blocks;
    section.blocks =
        text::tidy_section(text::keep_within_allowance(std::move(blocks), limit), language);
  }
}

// Summary, introduction, conclusion and FAQ answers rid of meta sentences,
// the introduction and conclusion of what the text before them says.
void replay_framing(writing::Article& article) {
  const text::Language language(article.language);
  article.summary = text::drop_meta_sentences(article.summary);
  // Compared with the summary as cleaned above; the conclusion is then compared with both cleaned
  // texts. In another order, sentences could be dropped for repeating text that is itself removed.
  article.intro = text::drop_repeated_framing_sentences(text::drop_meta_sentences(article.intro),
                                                        {article.summary}, language);
  article.conclusion = text::drop_repeated_framing_sentences(
      text::drop_meta_sentences(article.conclusion), {article.summary, article.intro}, language);
  for (writing::FaqItem& item : article.faq) item.answer = text::drop_meta_sentences(item.answer);
}

bool exists_quietly(const fs::path& path) {
  std::error_code ec;
  // The overload with an error code does not throw; a path that cannot be examined counts as
  // absent.
  return fs::exists(path, ec);
}

// The stored outline with the chapters it lacks, in time order; any failure
// only means no replayed outline.
void replay_outline(const fs::path& project, const media::SourceInfo& source) {
  auto text = read_project_file(project, writing::kOutlineFile);
  if (!text) return;
  auto outline = writing::parse_outline(*text);
  if (!outline) return;
  outline->sections = pipeline::add_missing_chapters(std::move(outline->sections), source.chapters);
  // Stable, so sections with the same start keep the order add_missing_chapters gave them.
  std::ranges::stable_sort(outline->sections, {}, &writing::OutlineSection::start_ms);
  (void)util::write_file_atomic(project / kReplayedOutline, writing::outline_to_json(*outline));
}

}  // namespace

std::uint32_t replay_section_limit(std::uint32_t word_target, std::size_t sections,
                                   std::uint64_t spoken_words) {
  // The test keeps the unsigned subtraction from wrapping when the target is below the framing
  // words.
  const std::uint32_t beyond_framing =
      word_target > kFramingWords ? word_target - kFramingWords : 0;
  // The inner max avoids a division by zero when there are no sections. A target of 2500 over 8
  // sections gives 2200 / 8 = 275; a target of 300 gives 0, raised to 60.
  const std::uint32_t budget =
      std::max(kLeastBudget, beyond_framing / std::max<std::uint32_t>(1, saturated_u32(sections)));
  const std::uint32_t floor = std::min(budget, kFloorWords);
  // A section may have up to twice its spoken words. The doubling is done in 64 bits and clamped
  // again, so it cannot wrap.
  const std::uint32_t spoken = saturated_u32(2 * std::uint64_t{saturated_u32(spoken_words)});
  // With a budget of 275, 40 spoken words double to 80, below the floor, and give 90, while 150
  // double to 300 and give the budget of 275. With a budget of 1100, 400 spoken words double to
  // 800 and are held at 500.
  if (spoken < floor) return floor;
  return std::min({budget, spoken, kMostWords});
}

std::optional<media::SourceInfo> parse_optional_source_info(std::string_view text) {
  auto source = media::parse_video_info(text);
  // The parse error is dropped, so broken source info counts the same as none.
  if (!source) return std::nullopt;
  return std::move(*source);
}

std::expected<std::string, std::string> replay_write(const fs::path& project,
                                                     std::uint32_t word_target) {
  auto article = read_required(project, writing::kArticleFile, writing::parse_article);
  if (!article) return std::unexpected(std::move(article.error()));
  ReplayInputs in;
  auto frames = read_required(project, media::kFramesFile, media::parse_frame_records);
  if (!frames) return std::unexpected(std::move(frames.error()));
  in.frames = std::move(*frames);
  auto transcript = read_required(project, media::kTranscriptFile, media::parse_transcript);
  if (!transcript) return std::unexpected(std::move(transcript.error()));
  in.transcript = std::move(*transcript);
  if (auto text = read_project_file(project, media::kSourceInfoFile))
    in.source = parse_optional_source_info(*text);
  in.terms = text::collect_screen_terms(in.frames, in.transcript.segments);

  const text::Language language(article->language);
  replay_sections(article->sections, word_target, in, language);
  // The stored article names no content type: the default rule folds.
  text::merge_thin_sections(article->sections, language, text::ThinSections::fold);
  replay_framing(*article);
  // Without source info the polish gets the product name made from an empty title.
  const std::string product = text::strip_title_tail(in.source ? in.source->title : "");
  // The folder's presence alone decides this; its contents are not looked at.
  const text::Faces faces = exists_quietly(project / pipeline::kOriginalsFolder)
                                ? text::Faces::hidden
                                : text::Faces::shown;
  text::polish_article_text(*article, in.frames, product, faces);

  const fs::path written = project / kReplayedArticle;
  if (auto saved = writing::save_article(written, *article); !saved)
    return std::unexpected(file_error_reason(saved.error(), written));
  // Runs only once the article is saved, and needs the source info for its chapters. It reports
  // nothing, so the returned path does not tell whether an outline was written.
  if (in.source) replay_outline(project, *in.source);
  return written.string();
}

}  // namespace quillory::eval
