// The parsed form of one prompt template: plain values that the parser
// builds and the engine walks. Immutable once parsed; any thread may read.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillory::prompts {

// A variable, optionally followed by attributes (f.caption) and the
// `length` filter.
struct ValueExpr {
  std::string variable;
  std::vector<std::string> attributes;
  bool length = false;
  int line = 0;  // 1-based line of the tag, for error texts
};

// `[not] value [== "text"]`; `not` applies to the whole comparison.
struct Condition {
  bool negated = false;
  ValueExpr value;
  std::optional<std::string> equals;
};

struct Node;
using NodeList = std::vector<Node>;

struct TextNode {
  std::string text;
};
struct OutputNode {
  ValueExpr value;
};
struct IfBranch {
  Condition condition;
  NodeList body;
};
struct IfNode {
  std::vector<IfBranch> branches;  // the if, then each elif
  NodeList otherwise;              // the else part; empty without one
};
struct ForNode {
  std::string variable;
  ValueExpr list;
  NodeList body;
};

struct Node {
  std::variant<TextNode, OutputNode, IfNode, ForNode> content;
};

struct ParsedTemplate {
  NodeList nodes;
};

// The expression as written, without the filter: "f.caption".
std::string value_expr_text(const ValueExpr& expr);

}  // namespace quillory::prompts
