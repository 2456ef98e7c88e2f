/*
 * Turns a template name and a JSON context into finished prompt text: the whole table is parsed
 * into a fresh environment, the name is looked up in it and the match is rendered and trimmed.
 */
#include "prompts/render.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "util/unicode.hpp"

namespace quillory::prompts {

TemplateEnvironment build_environment_or_stop(std::span<const NamedTemplate> table) {
  TemplateEnvironment environment;
  for (const NamedTemplate& entry : table) {
    auto added = environment.add_template(std::string(entry.name), entry.text);
    // A name that stands twice in the table ends here too, because add_template refuses the second
    // one.
    if (!added) {
      // A constant template that does not parse can only be mended in the
      // source; carrying on would fail every step that needs it.
      fmt::print(stderr, "prompt template must parse: '{}': {}\n", entry.name, added.error());
      std::fflush(stderr);
      std::abort();
    }
  }
  return environment;
}

TemplateEnvironment build_prompt_environment() {
  return build_environment_or_stop(template_table());
}

std::expected<std::string, std::string> render_prompt(std::string_view name,
                                                      const nlohmann::json& context) {
  TemplateEnvironment environment = build_prompt_environment();
  // `parsed` points into `environment`, which therefore has to stay alive until the rendering is
  // done.
  auto parsed = environment.find(name);
  if (!parsed) return std::unexpected(parsed.error());
  auto rendered = render_template(**parsed, context);
  if (!rendered) return std::unexpected(fmt::format("prompt '{}': {}", name, rendered.error()));
  return std::string(util::unicode::trim(*rendered));
}

}  // namespace quillory::prompts
