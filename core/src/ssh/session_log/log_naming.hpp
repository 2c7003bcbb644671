#pragma once
// The names and the first line of session log files.

#include <ctime>
#include <string>
#include <string_view>

namespace zevrol {

// The label as it may stand in a file name: its first 60 characters, each
// Unicode letter or digit and ".", "_", "-" kept, everything else "-".
std::string reduce_log_label(std::string_view label);
// "{reduced label}_{%Y-%m-%d_%H-%M-%S}.log" for a local start time.
std::string log_file_name(std::string_view label, const std::tm& local_start);
// "# {label} · {%Y-%m-%d %H:%M:%S} · recorded by Zevrol" and a line feed.
std::string log_header(std::string_view label, const std::tm& local_start);

}  // namespace zevrol
