// Rendering the program's prompt templates by name.
//
// Every call of render_prompt builds its own environment holding all 25
// templates (nothing is cached or shared), so any number of threads may
// render at once. The templates are constant and known to parse; one that
// does not is a defect of the build and stops the program with "prompt
// template must parse".
#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>

#include "prompts/template_engine.hpp"
#include "prompts/template_table.hpp"

namespace quillory::prompts {

// Renders template `name` with `context` (a JSON object of the variables)
// and trims white space from both ends of the result. Errors: an unknown
// name gives the engine's look-up text (`template "x" does not exist`); a
// failed rendering gives "prompt 'name': " and the engine's text.
std::expected<std::string, std::string> render_prompt(std::string_view name,
                                                      const nlohmann::json& context);

// An environment holding every template of template_table(), in table order.
TemplateEnvironment build_prompt_environment();

// An environment holding the templates of `table`. Stops the program with
// "prompt template must parse" when one of them does not parse.
TemplateEnvironment build_environment_or_stop(std::span<const NamedTemplate> table);

}  // namespace quillory::prompts
