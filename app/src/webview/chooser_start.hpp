#pragma once
// Where the file chooser opens: the files asked for (private keys, the SSH
// client configuration) live in ~/.ssh, so it starts there when it exists.

#include <string>
#include <string_view>

namespace zevrol::webview {

// `home`/.ssh when it is a folder, else `home`; empty without a home.
std::string chooser_start_folder(std::string_view home);

}  // namespace zevrol::webview
