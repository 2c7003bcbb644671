#include "platform_args.hpp"

#include <fmt/format.h>

#include "call/json_value.hpp"
#include "text/unicode.hpp"

namespace zevrol::webview {

using nlohmann::json;

app::CommandReply helper_ok(const json& value) { return {true, value.dump()}; }
app::CommandReply helper_refused(std::string_view text) { return {false, json(std::string(text)).dump()}; }

std::variant<HelperArgs, app::CommandReply> read_helper_args(std::string_view name, std::string_view text) {
  const std::string_view body = text.empty() ? std::string_view("{}") : text;
  // The same reader as the commands': no tree deeper than theirs is built.
  std::optional<json> args = app::parse_json_arguments(body);
  if (!args || !args->is_object()) {
    if (args) app::wipe_json(*args);
    return helper_refused(fmt::format("The arguments of plugin:{} must be a JSON object.", name));
  }
  return std::move(*args);
}

std::variant<std::optional<std::string>, app::CommandReply> text_member(const HelperArgs& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end()) return std::optional<std::string>();
  if (!it->is_string()) return helper_refused(fmt::format(R"(The "{}" argument must be a text.)", key));
  return std::optional<std::string>(it->get<std::string>());
}

std::variant<bool, app::CommandReply> flag_member(const HelperArgs& args, const char* key, bool fallback) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) return helper_refused(fmt::format(R"(The "{}" argument must be true or false.)", key));
  return it->get<bool>();
}

app::CommandReply chosen_path_reply(const char* path) {
  if (path == nullptr) return helper_ok(nullptr);
  const std::string_view name(path);
  if (!is_valid_utf8(name)) {
    return helper_refused("The chosen name can't be used: it is not valid UTF-8 text. Rename it and choose again.");
  }
  return helper_ok(std::string(name));
}

}  // namespace zevrol::webview
