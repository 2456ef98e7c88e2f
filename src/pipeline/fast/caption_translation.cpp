/*
 * Translates the captions of all figures with one model call and writes the results back in place.
 * The order in which figures_of finds the figures ties everything together: captions, request
 * items and reply entries are matched by position. The reply check runs inside the call, and
 * captions are overwritten only after every exit has been passed, so a failure leaves all of them
 * as they were.
 */
#include "pipeline/fast/caption_translation.hpp"

#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>
#include <variant>

#include "pipeline/fast/fast_write.hpp"
#include "prompts/languages.hpp"
#include "prompts/render.hpp"
#include "text/captions.hpp"
#include "text/filters.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {
namespace {

// The pointers lead into the sections' own blocks, so no block may be added, removed or moved
// while they are in use.
std::vector<writing::Figure*> figures_of(std::span<writing::ArticleSection> sections) {
  std::vector<writing::Figure*> out;
  for (writing::ArticleSection& section : sections) {
    for (writing::Block& block : section.blocks) {
      if (auto* figure = std::get_if<writing::Figure>(&block)) out.push_back(figure);
    }
  }
  return out;
}

WrittenPart captions_part(std::span<const std::string> captions) {
  return {"the captions", fmt::format("{}", fmt::join(captions, "\n"))};
}

void warn_kept(std::string_view why) {
  util::get_logger(kFastLogTarget)
      ->warn("the captions could not be translated ({}); they stay as the frames describe them",
             why);
}

}  // namespace

std::vector<std::string> caption_reply_problems(const writing::CaptionsReply& reply,
                                                std::size_t count, const LanguageJudge& judge) {
  std::vector<std::string> problems;
  if (reply.captions.size() != count) {
    problems.push_back(fmt::format(
        "give exactly {} captions, one for each caption sent, in the same order (it has {})", count,
        reply.captions.size()));
  }
  if (std::ranges::any_of(reply.captions,
                          [](const std::string& c) { return util::unicode::trim(c).empty(); })) {
    problems.emplace_back("every caption must have text");
  }
  // Judged even when the count is wrong or a caption is empty, so that one list names all the
  // problems at once.
  const std::array<WrittenPart, 1> part = {captions_part(reply.captions)};
  std::ranges::move(wrong_language_problems(judge, part), std::back_inserter(problems));
  return problems;
}

void translate_figure_captions(std::span<writing::ArticleSection> sections,
                               const LanguageJudge& judge, const CallContext& call) {
  const std::vector<writing::Figure*> figures = figures_of(sections);
  std::vector<std::string> captions;
  for (const writing::Figure* figure : figures) captions.push_back(figure->caption);
  // Without figures the judge is not asked at all.
  if (figures.empty() || !judge.other_language(captions_part(captions).text)) return;

  nlohmann::json items = nlohmann::json::array();
  // Ids start at 1 for the model's benefit only; the reply is read by position, and no id is
  // looked up in it.
  for (std::size_t i = 0; i < captions.size(); ++i)
    items.push_back({{"id", i + 1}, {"text", captions[i]}});
  auto prompt = prompts::render_prompt(
      step_settings(StructuredStep::caption_translate).template_name,
      {{"language", prompts::language_name(judge.asked())}, {"captions", std::move(items)}});
  if (!prompt) return warn_kept(prompt.error());
  const ReplyCheck<writing::CaptionsReply> check = [&](const writing::CaptionsReply& reply) {
    return caption_reply_problems(reply, captions.size(), judge);
  };
  auto answer = structured_call<writing::CaptionsReply>(
      call.completer, call_spec(StructuredStep::caption_translate), std::nullopt, *prompt,
      writing::captions_schema(), check);
  if (!answer) return warn_kept(answer.error().text());
  if (!answer->accepted) return warn_kept(answer->reasons);
  // An accepted reply can still carry problems. Leaving here also protects the loop below, which
  // indexes reply.captions by figure and needs exactly one entry for each.
  if (!answer->accepted->problems.empty())
    return warn_kept(fmt::format("{}", fmt::join(answer->accepted->problems, "; ")));
  const writing::CaptionsReply& reply = answer->accepted->reply;
  for (std::size_t i = 0; i < figures.size(); ++i) {
    figures[i]->caption = text::drop_meta_sentences(text::clean_caption(reply.captions[i]));
    // Set from the cleaned caption, so the two texts are identical and any earlier alternative
    // text is replaced.
    figures[i]->alt = figures[i]->caption;
  }
}

}  // namespace quillory::pipeline
