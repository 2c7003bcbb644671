/*
 * Turns a command's JSON text into a tree and its values into typed results or a readable reason.
 * The text is first measured for depth, then parsed with a callback that leaves a marker in each
 * object that repeats a name; RecordReader looks for that marker before it hands out members. The
 * converters return Parsed, so a failure travels up as text and nothing is thrown for a wrong
 * type. wipe_json clears the tree's strings once the values have been taken out.
 */
#include "call/json_value.hpp"

#include <limits>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/json_writer.hpp"

namespace zevrol::app {

// One pass with constant memory, so the limit holds before the recursive or allocating work of a
// parser starts. Brackets are counted without matching their kinds, which is enough for depth;
// malformed text is left for the parser to refuse.
bool nested_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Counted before comparing: with a limit of 2, "[[1]]" passes and "[[[1]]]" stops at the
      // third bracket.
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Guarded by depth > 0 because the counter is unsigned: a stray "]" at the start would
      // otherwise wrap it to a huge value.
      --depth;
    }
  }
  return false;
}

std::optional<Json> parse_json_arguments(std::string_view text) {
  if (nested_deeper_than(text, kMaxArgumentDepth)) return std::nullopt;
  // One frame per open object: the names seen so far and the first repeat.
  struct Frame {
    std::set<std::string, std::less<>> names;
    std::optional<std::string> repeated;
  };
  // Works as a stack beside the parser's own nesting: the last frame belongs to the innermost open
  // object, so equal names in a parent and its child do not count as repeats.
  std::vector<Frame> frames;
  auto callback = [&frames](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: frames.emplace_back(); break;
      case Json::parse_event_t::key: {
        Frame& frame = frames.back();
        const auto& name = parsed.get_ref<const std::string&>();
        // insert reports false for a name already seen, and only the first such name is kept:
        // {"a":1,"b":2,"b":3,"a":4} records "b".
        if (!frame.names.insert(name).second && !frame.repeated) frame.repeated = name;
        break;
      }
      case Json::parse_event_t::object_end: {
        // The marker is ours alone: a member of that name from outside goes.
        const std::string marker(kDuplicateMarker);
        // Done at the object's end, when its members are complete, and before the line that sets
        // the marker, which would otherwise be erased again.
        parsed.erase(marker);
        if (frames.back().repeated) parsed[marker] = *frames.back().repeated;
        frames.pop_back();
        break;
      }
      default: break;
    }
    return true;
  };
  // With exceptions off, malformed text comes back as a discarded value. The callback keeps every
  // element by returning true, so it cannot cause that result itself.
  Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::string> repeated_member(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(kDuplicateMarker);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Clears string values only; member names, numbers and the shape of the tree stay. The collected
// pointers remain valid because no container is resized on the way.
void wipe_json(Json& value) {
  // A loop, not a recursion: the depth of the tree is the sender's choice.
  std::vector<Json*> pending{&value};
  while (!pending.empty()) {
    Json* item = pending.back();
    pending.pop_back();
    if (item->is_string()) {
      auto& text = item->get_ref<std::string&>();
      // The capacity is wiped rather than the length, to reach bytes left behind by a longer
      // earlier text, and before clear(), which only resets the length.
      secure_zero(text.data(), text.capacity());
      text.clear();
    } else if (item->is_array() || item->is_object()) {
      for (auto& child : *item) pending.push_back(&child);
    }
  }
}

std::string unexpected_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string: {
      std::string out = "string ";
      append_json_string(out, value.get_ref<const std::string&>());
      return out;
    }
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    // Reached by binary and discarded values, which have no JSON notation.
    default: return "bytes";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected_text(value), expected);
}
std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }
std::string duplicate_field(std::string_view name) { return fmt::format("duplicate field `{}`", name); }
std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

// Two names are joined with "or"; three or more get "one of" and commas. A single name stands
// alone, and an empty list leaves the text ending after "expected".
std::string unknown_variant(std::string_view found, std::initializer_list<std::string_view> names) {
  std::string out = fmt::format("unknown variant `{}`, expected ", found);
  if (names.size() == 2) return out + fmt::format("`{}` or `{}`", *names.begin(), *(names.begin() + 1));
  if (names.size() > 2) out += "one of ";
  bool first = true;
  for (std::string_view name : names) {
    if (!first) out += ", ";
    first = false;
    out += fmt::format("`{}`", name);
  }
  return out;
}

Parsed<std::string> to_text(const Json& value) {
  if (!value.is_string()) return Parsed<std::string>::fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// The secret is built from a reference, without a plain std::string in between. The tree still
// holds its own text until wipe_json runs.
Parsed<SecretString> to_secret(const Json& value) {
  if (!value.is_string()) return Parsed<SecretString>::fail(invalid_type(value, "a string"));
  return SecretString(value.get_ref<const std::string&>());
}

// Null is a success with an empty optional, while a value of the wrong type is a failure whose
// reason pass_on moves to the optional's type.
Parsed<std::optional<std::string>> to_optional_text(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  auto text = to_text(value);
  if (!text.ok()) return text.pass_on<std::optional<std::string>>();
  return std::optional<std::string>(text.take());
}

Parsed<std::optional<SecretString>> to_optional_secret(const Json& value) {
  if (value.is_null()) return std::optional<SecretString>();
  auto text = to_secret(value);
  if (!text.ok()) return text.pass_on<std::optional<SecretString>>();
  return std::optional<SecretString>(text.take());
}

Parsed<bool> to_bool(const Json& value) {
  if (!value.is_boolean()) return Parsed<bool>::fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

namespace {

// Integers written without fraction or exponent, within 0..max.
template <class T>
Parsed<T> to_unsigned(const Json& value, std::string_view name) {
  // Must come before the is_number_integer test, which is also true for unsigned numbers. The
  // parser stores integers without a minus sign as unsigned, so for to_u16 the text 65535 passes
  // and 70000 is refused as out of range.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > std::numeric_limits<T>::max()) {
      return Parsed<T>::fail(fmt::format("invalid value: integer `{}`, expected {}", n, name));
    }
    return static_cast<T>(n);
  }
  // Parsed numbers get here when written with a minus sign, such as -1. They are reported as an
  // invalid value, while 1.0 is a float and falls through to the invalid type below.
  if (value.is_number_integer()) {
    return Parsed<T>::fail(fmt::format("invalid value: integer `{}`, expected {}", value.get<std::int64_t>(), name));
  }
  return Parsed<T>::fail(invalid_type(value, name));
}

}  // namespace

Parsed<std::uint16_t> to_u16(const Json& value) { return to_unsigned<std::uint16_t>(value, "u16"); }
Parsed<std::uint32_t> to_u32(const Json& value) { return to_unsigned<std::uint32_t>(value, "u32"); }
Parsed<std::uint64_t> to_u64(const Json& value) { return to_unsigned<std::uint64_t>(value, "u64"); }

// All or nothing: the first item that is not a string fails the whole list with that item's
// reason. An empty array gives an empty list.
Parsed<std::vector<std::string>> to_texts(const Json& value) {
  if (!value.is_array()) return Parsed<std::vector<std::string>>::fail(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const Json& item : value) {
    auto text = to_text(item);
    if (!text.ok()) return text.pass_on<std::vector<std::string>>();
    out.push_back(text.take());
  }
  return out;
}

// Keeps a pointer to the value, not a copy, so the value must outlive the reader. A failure found
// here makes required and defaulted return before they look up or convert anything.
RecordReader::RecordReader(const Json& value, std::string_view shape) {
  if (!value.is_object()) {
    failure_ = invalid_type(value, shape);
    return;
  }
  object_ = &value;
  if (auto repeated = repeated_member(value)) failure_ = duplicate_field(*repeated);
}

// After a type failure there is no object to search, so each name counts as absent. The pointer
// returned leads into the caller's tree.
const Json* RecordReader::find(std::string_view name) const {
  if (object_ == nullptr) return nullptr;
  auto it = object_->find(name);
  return it == object_->end() ? nullptr : &*it;
}

}  // namespace zevrol::app
