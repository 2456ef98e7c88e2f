#include "writing/validate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "util/json_write.hpp"

namespace quillory::writing {

using nlohmann::json;

namespace {

constexpr size_t kMaxRendered = 5;

constexpr std::array<std::string_view, 7> kTypeNames = {"object", "array",   "string", "integer",
                                                        "number", "boolean", "null"};

// One JSON Pointer token: "~" and "/" are escaped as "~0" and "~1".
std::string child_path(const std::string& path, std::string_view token) {
  std::string out = path;
  out += '/';
  for (char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

std::string child_path(const std::string& path, size_t index) {
  return path + "/" + std::to_string(index);
}

std::string compact(const json& value) { return util::write_json(value); }

// ---- schema check ----

bool is_non_negative_integer(const json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
}

std::unexpected<BadSchema> bad(std::string what, const std::string& path) {
  return std::unexpected(BadSchema{what + " (at " + path + ")"});
}

std::expected<void, BadSchema> check_node(const json& node, const std::string& path);

std::expected<void, BadSchema> check_keyword(std::string_view key, const json& v,
                                             const std::string& path) {
  if (key == "type") {
    bool known = v.is_string() &&
                 std::ranges::find(kTypeNames, v.get_ref<const std::string&>()) != kTypeNames.end();
    if (!known) return bad("\"type\" must name one type", path);
  } else if (key == "properties") {
    if (!v.is_object()) return bad("\"properties\" must be an object", path);
    for (const auto& [name, sub] : v.items()) {
      auto ok = check_node(sub, child_path(child_path(path, "properties"), name));
      if (!ok) return ok;
    }
  } else if (key == "required") {
    bool names = v.is_array() &&
                 std::all_of(v.begin(), v.end(), [](const json& n) { return n.is_string(); });
    if (!names) return bad("\"required\" must be a list of names", path);
  } else if (key == "additionalProperties") {
    if (!v.is_boolean()) return bad("\"additionalProperties\" must be a boolean", path);
  } else if (key == "items") {
    return check_node(v, child_path(path, "items"));
  } else if (key == "enum") {
    if (!v.is_array()) return bad("\"enum\" must be a list", path);
  } else if (key == "anyOf") {
    if (!v.is_array() || v.empty()) return bad("\"anyOf\" must be a non-empty list", path);
    for (size_t i = 0; i < v.size(); ++i) {
      auto ok = check_node(v[i], child_path(child_path(path, "anyOf"), i));
      if (!ok) return ok;
    }
  } else if (key == "maxItems") {
    if (!is_non_negative_integer(v))
      return bad("\"maxItems\" must be a non-negative integer", path);
  } else if (key == "minimum") {
    if (!v.is_number()) return bad("\"minimum\" must be a number", path);
  } else {
    std::string name;
    util::append_json_string(name, key);
    return bad("unsupported keyword " + name, path);
  }
  return {};
}

std::expected<void, BadSchema> check_node(const json& node, const std::string& path) {
  if (!node.is_object()) return bad("a schema must be an object", path);
  for (const auto& [key, v] : node.items()) {
    auto ok = check_keyword(key, v, path);
    if (!ok) return ok;
  }
  return {};
}

// ---- validation ----

bool has_type(const json& value, std::string_view type) {
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  if (type == "boolean") return value.is_boolean();
  if (type == "null") return value.is_null();
  if (type == "number") return value.is_number();
  // "integer": any number without a fraction, as the current standard has it.
  if (value.is_number_integer() || value.is_number_unsigned()) return true;
  if (!value.is_number_float()) return false;
  double d = value.get<double>();
  return std::isfinite(d) && std::trunc(d) == d;
}

// a < b for two JSON numbers, exact for any mix of signed and unsigned
// integers, through double once a real is involved.
bool number_less(const json& a, const json& b) {
  if (a.is_number_float() || b.is_number_float()) return a.get<double>() < b.get<double>();
  if (a.is_number_unsigned() && b.is_number_unsigned()) {
    return a.get<uint64_t>() < b.get<uint64_t>();
  }
  if (a.is_number_unsigned()) {
    int64_t lb = b.get<int64_t>();
    return lb >= 0 && a.get<uint64_t>() < static_cast<uint64_t>(lb);
  }
  int64_t la = a.get<int64_t>();
  if (b.is_number_unsigned()) return la < 0 || static_cast<uint64_t>(la) < b.get<uint64_t>();
  return la < b.get<int64_t>();
}

std::string candidates(const json& values) {
  size_t n = values.size();
  if (n == 0) return "[]";
  if (n == 1) return compact(values[0]);
  if (n == 2) return compact(values[0]) + " or " + compact(values[1]);
  std::string out = compact(values[0]) + ", " + compact(values[1]) + " or ";
  if (n == 3) return out + compact(values[2]);
  return out + std::to_string(n - 2) + " other candidates";
}

void validate_node(const json& schema, const json& value, const std::string& path,
                   std::vector<Violation>& out);

void check_own(const json& schema, const json& value, const std::string& path,
               std::vector<Violation>& out) {
  if (auto t = schema.find("type"); t != schema.end()) {
    const auto& type = t->get_ref<const std::string&>();
    if (!has_type(value, type)) {
      out.push_back({compact(value) + " is not of type \"" + type + "\"", path});
    }
  }
  if (auto e = schema.find("enum"); e != schema.end()) {
    if (std::find(e->begin(), e->end(), value) == e->end()) {
      out.push_back({compact(value) + " is not one of " + candidates(*e), path});
    }
  }
  if (auto m = schema.find("minimum"); m != schema.end() && value.is_number()) {
    if (number_less(value, *m)) {
      out.push_back({compact(value) + " is less than the minimum of " + compact(*m), path});
    }
  }
  if (auto m = schema.find("maxItems"); m != schema.end() && value.is_array()) {
    auto limit = m->get<uint64_t>();
    if (value.size() > limit) {
      out.push_back({compact(value) + " has more than " + std::to_string(limit) +
                         (limit == 1 ? " item" : " items"),
                     path});
    }
  }
}

void check_members(const json& schema, const json& value, const std::string& path,
                   std::vector<Violation>& out) {
  auto props = schema.find("properties");
  if (auto r = schema.find("required"); r != schema.end()) {
    for (const auto& name : *r) {
      if (!value.contains(name.get_ref<const std::string&>())) {
        out.push_back({compact(name) + " is a required property", path});
      }
    }
  }
  if (auto a = schema.find("additionalProperties"); a != schema.end() && !a->get<bool>()) {
    std::vector<std::string> unexpected;
    for (const auto& [key, member] : value.items()) {
      if (props == schema.end() || !props->contains(key)) unexpected.push_back(key);
    }
    if (!unexpected.empty()) {
      std::string message = "Additional properties are not allowed (";
      for (size_t i = 0; i < unexpected.size(); ++i) {
        if (i > 0) message += ", ";
        message += "'" + unexpected[i] + "'";
      }
      message += unexpected.size() == 1 ? " was unexpected)" : " were unexpected)";
      out.push_back({std::move(message), path});
    }
  }
  if (props != schema.end()) {
    for (const auto& [name, sub] : props->items()) {
      if (auto m = value.find(name); m != value.end()) {
        validate_node(sub, *m, child_path(path, name), out);
      }
    }
  }
}

void validate_node(const json& schema, const json& value, const std::string& path,
                   std::vector<Violation>& out) {
  check_own(schema, value, path, out);
  if (value.is_object()) check_members(schema, value, path, out);
  if (auto items = schema.find("items"); items != schema.end() && value.is_array()) {
    for (size_t i = 0; i < value.size(); ++i) {
      validate_node(*items, value[i], child_path(path, i), out);
    }
  }
  if (auto any = schema.find("anyOf"); any != schema.end()) {
    bool matched = std::any_of(any->begin(), any->end(), [&](const json& alternative) {
      std::vector<Violation> scratch;
      validate_node(alternative, value, path, scratch);
      return scratch.empty();
    });
    if (!matched) {
      out.push_back(
          {compact(value) + " is not valid under any of the schemas listed in the 'anyOf' keyword",
           path});
    }
  }
}

}  // namespace

std::expected<void, BadSchema> check_schema(const json& schema) { return check_node(schema, ""); }

std::expected<std::vector<Violation>, BadSchema> find_violations(const json& schema,
                                                                 const json& value) {
  if (auto ok = check_schema(schema); !ok) return std::unexpected(ok.error());
  std::vector<Violation> out;
  validate_node(schema, value, "", out);
  return out;
}

std::string render_violation(const Violation& violation) {
  return violation.message + " (at " + violation.path + ")";
}

std::optional<std::string> schema_errors(const json& schema, const json& reply) {
  auto found = find_violations(schema, reply);
  if (!found) return "internal: bad schema: " + found.error().reason;
  if (found->empty()) return std::nullopt;
  std::string text;
  for (size_t i = 0; i < found->size() && i < kMaxRendered; ++i) {
    if (i > 0) text += "; ";
    text += render_violation((*found)[i]);
  }
  return text;
}

}  // namespace quillory::writing
