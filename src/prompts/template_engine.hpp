// The prompt template engine: a set of parsed templates by name, and the
// renderer that fills one with a context of JSON values.
//
// Rendering rules: every variable and attribute that a rendering reads must
// exist (printed, tested, looped over or looked into), else the rendering
// fails; values are inserted exactly as they are, never escaped and never
// read as template syntax; texts print as they are, numbers in decimal, and
// printing any other kind of value fails. Truth of a condition: false, null,
// 0, "", [] and {} are false, every other value is true.
//
// An environment is built and used by one thread; a built environment and a
// parsed template may be read by any number of threads at once.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "prompts/template_syntax.hpp"

namespace quillory::prompts {

class TemplateEnvironment {
 public:
  // Parses `source` and keeps it under `name`. Error: the parser's text, or
  // `template "name" is already defined`; the environment stays unchanged.
  std::expected<void, std::string> add_template(std::string name, std::string_view source);

  // Error: `template "name" does not exist`.
  std::expected<const ParsedTemplate*, std::string> find(std::string_view name) const;

  std::size_t size() const { return templates_.size(); }

 private:
  std::map<std::string, ParsedTemplate, std::less<>> templates_;
};

// Fills `parsed` from `context`, a JSON object whose members are the
// variables. Error: the engine's description of the first failure, ending
// in the template line, such as `undefined value "f.caption" (line 12)`;
// nothing of the partial output is returned.
std::expected<std::string, std::string> render_template(const ParsedTemplate& parsed,
                                                        const nlohmann::json& context);

}  // namespace quillory::prompts
