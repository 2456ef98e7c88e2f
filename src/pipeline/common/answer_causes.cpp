/*
 * Turns the reason why a model's answers were unusable, and the model's place, into fixed English
 * text for the user. The failure sentence joins the cause and the advice. Their punctuation has to
 * fit: the cause is a clause without a full stop, and the advice brings its own.
 */
#include "pipeline/common/answer_causes.hpp"

#include <fmt/format.h>

namespace quillory::pipeline {

std::string_view unusable_cause(Unusable why) {
  switch (why) {
    case Unusable::cut_off: return "the AI model's answers were cut off at its output limit";
    case Unusable::refused: return "the AI model refused to answer";
    case Unusable::empty: return "the AI model's answers were empty";
    case Unusable::not_json: return "the AI model's answers were not JSON";
    // Breaks to the return below the switch, so that a value outside the enum also gets a cause
    // instead of running off the end of the function.
    case Unusable::wrong_form: break;
  }
  return "the AI model's answers did not hold what was asked";
}

std::string unusable_advice(Unusable why, text::ModelPlace place) {
  switch (why) {
    case Unusable::cut_off:
      return "Choose a model with a larger output limit under AI Models, or a shorter article "
             "length.";
    case Unusable::refused: return "Try another model or provider under AI Models.";
    case Unusable::empty:
      return "Try again; if it happens again, choose another model under AI Models.";
    case Unusable::not_json:
    case Unusable::wrong_form: break;
  }
  return place == text::ModelPlace::local
             ? "Try again, or choose a bigger model under AI Models."
             : "Try again, or choose a larger model or another provider under AI Models.";
}

std::string unusable_failure(std::string_view what, Unusable why, text::ModelPlace place) {
  return fmt::format("{} could not be written: {}. {}", what, unusable_cause(why),
                     unusable_advice(why, place));
}

}  // namespace quillory::pipeline
