/*
 * Declares small command objects that are used in two steps: the static read builds one from the
 * task's arguments, or gives nothing, and run uses it to produce the reply. What a command needs
 * from the arguments is held in its own members between the two steps.
 */
#pragma once
// app_info, settings_all, settings_set and prompt_answer.

#include <optional>
#include <string>

#include "prompts/answer.hpp"
#include "task/command_task.hpp"

namespace zevrol::app {

// Takes no arguments, so read cannot fail.
struct AppInfoCommand {
  static std::optional<AppInfoCommand> read(CommandTask&) { return AppInfoCommand{}; }
  CommandReply run(CommandTask& task);
};

struct SettingsAllCommand {
  static std::optional<SettingsAllCommand> read(CommandTask&) { return SettingsAllCommand{}; }
  CommandReply run(CommandTask& task);
};

// The value is held as a secret from reading until it is written, and run passes on only a view of
// it.
struct SettingsSetCommand {
  std::string key;
  SecretString value;  // may be anything the page keeps
  static std::optional<SettingsSetCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

// Owns an answer that may hold secrets, and wipes it however the command ends, even if run is
// never called.
struct PromptAnswerCommand {
  std::string id;
  Answer answer;
  PromptAnswerCommand(std::string id, Answer answer) : id(std::move(id)), answer(std::move(answer)) {}
  // Needed because the destructor below suppresses the implicit move; declaring it also rules out
  // copies, so the answer is not duplicated.
  PromptAnswerCommand(PromptAnswerCommand&&) = default;
  ~PromptAnswerCommand() { wipe_answer(answer); }
  static std::optional<PromptAnswerCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

// {"version","dbPath","platform":"linux","logDir"}.
std::string app_info_json(std::string_view version, const std::optional<std::filesystem::path>& db);

}  // namespace zevrol::app
