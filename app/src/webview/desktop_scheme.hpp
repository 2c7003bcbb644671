#pragma once
// The window's colour scheme. WebKitGTK answers the page's
// `prefers-color-scheme` from GTK's settings, so a theme chosen on the page is
// set there; "like the system" undoes our own value and follows the desktop:
// the portal's org.freedesktop.appearance color-scheme when a portal answers,
// else GTK's session-wide settings (gtk-application-prefer-dark-theme, and
// gtk-theme-name, which WebKitGTK reads itself), changes included.
// Main thread only.

#include <optional>

namespace zevrol::webview {

enum class WindowTheme { system, dark, light };

// Setting the theme already set does nothing: GTK restyles every widget and
// the page at each change, which takes its main thread tens of milliseconds.
void set_window_theme(WindowTheme theme);

// The theme last set, none before the first.
std::optional<WindowTheme> chosen_window_theme();

// Starts reading and following the portal's scheme before the page asks, so
// that a page that keeps "Like the system" is drawn right from its first paint.
void follow_desktop_scheme();

}  // namespace zevrol::webview
