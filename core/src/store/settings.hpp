#pragma once
// Settings (table app_settings): any key, any value, all text.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace zevrol {

class StoreGuard;

Result<std::map<std::string, std::string>> all_settings(const StoreGuard& guard);
Result<std::optional<std::string>> get_setting(const StoreGuard& guard, std::string_view key);
Status set_setting(StoreGuard& guard, std::string_view key, std::string_view value);
// "true" gives true, "false" false; absent or anything else gives the default.
Result<bool> get_bool_setting(const StoreGuard& guard, std::string_view key, bool default_value);

}  // namespace zevrol
