/*
 * Carries out the commands for program information, settings and prompt answers. A read function
 * takes the arguments and gives nothing if they hold a failure; run then does the work and builds
 * the reply as JSON, null, a boolean or a refusal. The two settings commands reach the store
 * through task.services under its lock, so services must be set before they run, while the other
 * two work from the task's state and context.
 */
#include "commands/app/app_commands.hpp"

#include "base/json_writer.hpp"
#include "store/settings.hpp"
#include "task/command_context.hpp"
#include "text/utf8.hpp"

namespace zevrol::app {

// The log folder sits beside the database: "/data/z/app.db" gives "/data/z/logs". A bare file name
// has no parent, so logDir is left without a value, as both paths are when there is no database.
// Paths may hold bytes that are not UTF-8, hence lossy_text before they enter JSON.
std::string app_info_json(std::string_view version, const std::optional<std::filesystem::path>& db) {
  std::optional<std::string> db_text;
  std::optional<std::string> log_dir;
  if (db) {
    db_text = lossy_text(db->string());
    if (db->has_parent_path()) log_dir = lossy_text((db->parent_path() / "logs").string());
  }
  std::string out;
  JsonObjectWriter object(out);
  object.string_field("version", version);
  object.optional_string_field("dbPath", db_text);
  object.string_field("platform", "linux");
  object.optional_string_field("logDir", log_dir);
  object.close();
  return out;
}

CommandReply AppInfoCommand::run(CommandTask& task) {
  return answer_json(app_info_json(task.context.version(), db_path(task.state)));
}

CommandReply SettingsAllCommand::run(CommandTask& task) {
  // The lambda limits the lock to the read; the JSON is built from the result after the store is
  // free again.
  auto settings = [&] {
    const StoreGuard guard = task.services->core->lock_store();
    return all_settings(guard);
  }();
  if (!settings.ok()) return refuse(std::move(settings).error());
  std::string out;
  JsonObjectWriter object(out);
  for (const auto& [key, value] : *settings) object.string_field(key, value);  // std::map: byte order
  object.close();
  return answer_json(std::move(out));
}

std::optional<SettingsSetCommand> SettingsSetCommand::read(CommandTask& task) {
  SettingsSetCommand command{task.args.text("key"), task.args.secret("value")};
  if (!task.args.ok()) return std::nullopt;
  return command;
}

CommandReply SettingsSetCommand::run(CommandTask& task) {
  StoreGuard guard = task.services->core->lock_store();
  auto written = set_setting(guard, key, value.view());
  if (!written.ok()) return refuse(std::move(written).error());
  return answer_null();
}

std::optional<PromptAnswerCommand> PromptAnswerCommand::read(CommandTask& task) {
  // Read into locals because the order in which constructor arguments are evaluated is not fixed;
  // this way "id" is read before "answer".
  std::string id = task.args.text("id");
  Answer answer = task.args.required<Answer>("answer", read_answer);
  if (!task.args.ok()) return std::nullopt;
  return PromptAnswerCommand(std::move(id), std::move(answer));
}

// Moves the answer out, so a command can be run only once.
CommandReply PromptAnswerCommand::run(CommandTask& task) {
  return answer_bool(task.state.prompts()->answer_prompt(id, std::move(answer)));
}

}  // namespace zevrol::app
