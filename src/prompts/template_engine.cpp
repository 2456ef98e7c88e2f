/*
 * Keeps parsed templates by name and renders one by walking its tree of nodes. render_template
 * creates a Renderer for one rendering; it appends text to a single output string while it
 * descends into the bodies of conditions and loops. Every value that a node reads goes through
 * resolve, which searches the loops in progress and then the context. The first failure is handed
 * up through all levels, and the partial output is dropped with the Renderer.
 */
#include "prompts/template_engine.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "prompts/template_parser.hpp"
#include "util/json_write.hpp"
#include "util/unicode.hpp"

namespace quillory::prompts {

using nlohmann::json;

// The map is touched only after the source has parsed, so a failed call leaves no half-made entry.
// A name already taken is reported before the source is looked at.
std::expected<void, std::string> TemplateEnvironment::add_template(std::string name,
                                                                   std::string_view source) {
  if (templates_.contains(name)) {
    return std::unexpected(fmt::format("template \"{}\" is already defined", name));
  }
  auto parsed = parse_template(source);
  if (!parsed) return std::unexpected(parsed.error());
  templates_.emplace(std::move(name), std::move(*parsed));
  return {};
}

// The pointer leads into the map. Adding further templates does not move existing std::map
// entries, so it stays good for as long as the environment lives.
std::expected<const ParsedTemplate*, std::string> TemplateEnvironment::find(
    std::string_view name) const {
  auto it = templates_.find(name);
  if (it == templates_.end()) {
    return std::unexpected(fmt::format("template \"{}\" does not exist", name));
  }
  return &it->second;
}

namespace {

// The kind of a value as error texts name it: "a text", "null".
std::string_view kind_name(const json& value) {
  switch (value.type()) {
    case json::value_t::string: return "a text";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "an integer";
    case json::value_t::number_float: return "a real number";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::array: return "a list";
    case json::value_t::object: return "a record";
    default: return "null";
  }
}

// A text is judged by its length alone, so "0" and "false" are both true.
bool is_true(const json& value) {
  switch (value.type()) {
    case json::value_t::boolean: return value.get<bool>();
    case json::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    case json::value_t::number_float: return value.get<double>() != 0.0;
    case json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object: return !value.empty();
    default: return false;
  }
}

// Holds the state of one rendering. It keeps a reference to the context, not a copy, so the
// context must outlive it.
class Renderer {
 public:
  explicit Renderer(const json& context) : context_(context) {}

  std::expected<void, std::string> render(const NodeList& nodes) {
    for (const Node& node : nodes) {
      // std::visit picks the render_node overload for the node's type; those for conditions and
      // loops call render again for their bodies.
      auto done = std::visit([this](const auto& n) { return render_node(n); }, node.content);
      if (!done) return done;
    }
    return {};
  }

  std::string take() { return std::move(out_); }

 private:
  // A loop in progress: its variable's current element and its position.
  struct LoopScope {
    std::string_view variable;
    // Points at an element inside the context. It is null only between the push of the scope and
    // the first round, when no body is being rendered.
    const json* element;
    json loop;  // the record read as loop.index
  };

  // A looked-up value: a reference into the context or the scopes, or a
  // number the length filter made.
  struct Resolved {
    // Null means that the value is in `owned`. get() chooses at each call instead of storing a
    // pointer to `owned`, so a Resolved can be moved freely.
    const json* ref = nullptr;
    json owned;
    const json& get() const { return ref != nullptr ? *ref : owned; }
  };

  std::unexpected<std::string> fail(const ValueExpr& expr, std::string_view what) const {
    return std::unexpected(fmt::format("{} (line {})", what, expr.line));
  }

  // Searches from the innermost loop outwards, so an inner variable hides an outer one of the same
  // name, and both hide the context. Within a loop, "loop" gives the innermost loop's record;
  // outside any loop it is an ordinary context variable.
  const json* find_variable(std::string_view name) const {
    for (auto it = loops_.rbegin(); it != loops_.rend(); ++it) {
      if (it->variable == name) return it->element;
      if (name == "loop") return &it->loop;
    }
    if (!context_.is_object()) return nullptr;
    auto it = context_.find(name);
    return it == context_.end() ? nullptr : &*it;
  }

  // Follows the attributes one by one from the variable and applies the length filter last. With f
  // = {"tags": ["a", "b"]}, `f.tags|length` steps from the record to the list and gives 2. `path`
  // grows along the way so that an error names exactly the part that failed.
  std::expected<Resolved, std::string> resolve(const ValueExpr& expr) const {
    const json* value = find_variable(expr.variable);
    if (value == nullptr) {
      return fail(expr, fmt::format("undefined value \"{}\"", expr.variable));
    }
    std::string path = expr.variable;
    for (const auto& attribute : expr.attributes) {
      if (!value->is_object()) {
        return fail(expr, fmt::format("cannot read \"{}.{}\": \"{}\" is {}, not a record", path,
                                      attribute, path, kind_name(*value)));
      }
      path += '.';
      path += attribute;
      auto it = value->find(attribute);
      if (it == value->end()) return fail(expr, fmt::format("undefined value \"{}\"", path));
      value = &*it;
    }
    if (!expr.length) return Resolved{value, {}};
    if (value->is_string()) {
      return Resolved{nullptr, util::unicode::char_count(value->get_ref<const std::string&>())};
    }
    if (value->is_array() || value->is_object()) return Resolved{nullptr, value->size()};
    return fail(expr,
                fmt::format("cannot take the length of \"{}\": it is {}", path, kind_name(*value)));
  }

  std::expected<void, std::string> render_node(const TextNode& node) {
    out_ += node.text;
    return {};
  }

  std::expected<void, std::string> render_node(const OutputNode& node) {
    auto resolved = resolve(node.value);
    if (!resolved) return std::unexpected(resolved.error());
    const json& value = resolved->get();
    switch (value.type()) {
      case json::value_t::string: out_ += value.get_ref<const std::string&>(); break;
      case json::value_t::number_integer:
        out_ += fmt::format("{}", value.get<std::int64_t>());
        break;
      case json::value_t::number_unsigned:
        out_ += fmt::format("{}", value.get<std::uint64_t>());
        break;
      case json::value_t::number_float: out_ += util::format_json_real(value.get<double>()); break;
      default:
        return fail(node.value, fmt::format("cannot print \"{}\": it is {}",
                                            value_expr_text(node.value), kind_name(value)));
    }
    return {};
  }

  // A comparison with a value that is not a text is false, not an error: the number 3 does not
  // equal "3", and with `not` that condition holds. An undefined value fails the rendering even
  // under `not`.
  std::expected<bool, std::string> holds(const Condition& condition) const {
    auto resolved = resolve(condition.value);
    if (!resolved) return std::unexpected(resolved.error());
    const json& value = resolved->get();
    bool result = condition.equals ? value.is_string() &&
                                         value.get_ref<const std::string&>() == *condition.equals
                                   : is_true(value);
    return result != condition.negated;
  }

  // Conditions after the first one that holds are not evaluated, so an undefined value in a later
  // branch goes unreported. Without an else part, `otherwise` is empty and nothing is printed.
  std::expected<void, std::string> render_node(const IfNode& node) {
    for (const IfBranch& branch : node.branches) {
      auto taken = holds(branch.condition);
      if (!taken) return std::unexpected(taken.error());
      if (*taken) return render(branch.body);
    }
    return render(node.otherwise);
  }

  std::expected<void, std::string> render_node(const ForNode& node) {
    // Resolved before the new scope is pushed, so in `for x in x` the list is the outer x. A list
    // can only lie in the context, as the scopes own nothing but loop records; growing loops_
    // therefore never moves it.
    auto resolved = resolve(node.list);
    if (!resolved) return std::unexpected(resolved.error());
    const json& list = resolved->get();
    if (!list.is_array()) {
      return fail(node.list, fmt::format("cannot loop over \"{}\": it is {}, not a list",
                                         value_expr_text(node.list), kind_name(list)));
    }
    loops_.push_back({node.variable, nullptr, json::object()});
    std::expected<void, std::string> done;
    std::size_t index = 0;
    for (const json& element : list) {
      // The scope is fetched anew through back() each time, because a nested loop in the body may
      // have made the vector reallocate.
      loops_.back().element = &element;
      // Counts from 1: the first element sees loop.index 1.
      loops_.back().loop["index"] = ++index;
      done = render(node.body);
      if (!done) break;
    }
    loops_.pop_back();
    return done;
  }

  const json& context_;
  std::vector<LoopScope> loops_;
  std::string out_;
};

}  // namespace

std::expected<std::string, std::string> render_template(const ParsedTemplate& parsed,
                                                        const json& context) {
  // Checked up front so that even a template without variables refuses such a context.
  if (!context.is_object()) {
    return std::unexpected(
        fmt::format("the context is {}, not a record of variables", kind_name(context)));
  }
  Renderer renderer(context);
  if (auto done = renderer.render(parsed.nodes); !done) return std::unexpected(done.error());
  return renderer.take();
}

}  // namespace quillory::prompts
