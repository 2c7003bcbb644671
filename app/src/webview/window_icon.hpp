#pragma once
// The icon of every window of the program, taken from the pictures built into
// it rather than from the icon theme: the theme has it only once installed.

namespace zevrol::webview {

// Sets GTK's default icon list; windows created afterwards show it. Returns
// false (and logs why) when a picture does not decode.
bool set_default_window_icon();

}  // namespace zevrol::webview
