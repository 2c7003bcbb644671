#include "webview/desktop_scheme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <optional>
#include <string_view>

namespace zevrol::webview {

namespace {
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
enum class PortalScheme { unknown, none, dark, light };

struct SchemeState {
  std::optional<WindowTheme> chosen;  // none until the page or the saved state sets one
  PortalScheme portal = PortalScheme::unknown;
  bool watching = false;
};

SchemeState& scheme_state() {
  static SchemeState state;
  return state;
}

void apply() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  const SchemeState& state = scheme_state();
  bool dark = false;
  switch (state.chosen.value_or(WindowTheme::system)) {
    case WindowTheme::dark: dark = true; break;
    case WindowTheme::light: break;
    case WindowTheme::system:
      if (state.portal != PortalScheme::dark && state.portal != PortalScheme::light) {
        // The session's own value comes back, and follows its later changes.
        gtk_settings_reset_property(settings, kPreferDark);
        return;
      }
      dark = state.portal == PortalScheme::dark;
      break;
  }
  g_object_set(settings, kPreferDark, dark ? TRUE : FALSE, nullptr);
}

// Read answers a variant inside a variant (older portals) or the value itself.
PortalScheme scheme_of(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  PortalScheme scheme = PortalScheme::none;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    const guint32 number = g_variant_get_uint32(inner);
    if (number == 1) scheme = PortalScheme::dark;
    if (number == 2) scheme = PortalScheme::light;
  }
  g_variant_unref(inner);
  return scheme;
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (std::string_view(name_space) == kAppearance && std::string_view(key) == "color-scheme") {
    scheme_state().portal = scheme_of(value);
    apply();
  }
  g_variant_unref(value);
}

void on_read(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    g_clear_error(&error);  // no portal: GTK's settings hold
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // A change signalled meanwhile is newer than this answer.
  if (scheme_state().portal == PortalScheme::unknown) {
    scheme_state().portal = scheme_of(value);
    apply();
  }
  g_variant_unref(value);
  g_variant_unref(reply);
}

void watch_portal() {
  SchemeState& state = scheme_state();
  if (state.watching) return;
  state.watching = true;
  GError* error = nullptr;
  // The process's shared session bus: it lives as long as the process.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return;
  }
  g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPortalPath, kAppearance,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr, nullptr);
  g_dbus_connection_call(bus, kPortal, kPortalPath, kSettings, "Read",
                         g_variant_new("(ss)", kAppearance, "color-scheme"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_read, nullptr);
}
}  // namespace

void follow_desktop_scheme() { watch_portal(); }

void set_window_theme(WindowTheme theme) {
  SchemeState& state = scheme_state();
  if (state.chosen == theme) return;
  state.chosen = theme;
  watch_portal();
  apply();
}

std::optional<WindowTheme> chosen_window_theme() { return scheme_state().chosen; }

}  // namespace zevrol::webview
