// A stand-in desktop portal for the end-to-end run: owns
// org.freedesktop.portal.Desktop on the session bus and answers the Settings
// interface's colour scheme (org.freedesktop.appearance color-scheme), as a
// desktop does. Each line on standard input ("0", "1" or "2") becomes the new
// scheme and is announced with SettingChanged; "ready" is printed once the
// name is owned.
//
//   zevrol_e2e_portal INITIAL_SCHEME
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Used both to export the object and to send the signal; the two must agree, or a client
// subscribed on the object's path would miss the changes.
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
// GDBus checks incoming calls against this description and turns away unknown methods and wrong
// argument types itself, so on_call can unpack two strings without checking.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

// Handed to the callbacks as user data. It lives on main's stack, and the callbacks run from the
// main loop on that same thread, so its fields need no lock.
struct Portal {
  guint32 scheme = 0;
  GDBusConnection* bus = nullptr;
  GMainLoop* loop = nullptr;
};

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
  const auto* portal = static_cast<Portal*>(data);
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  // The "&s" form lends pointers into the parameters; they must not be freed or kept after the
  // call.
  g_variant_get(parameters, "(&s&s)", &name_space, &key);
  if (std::string(name_space) != "org.freedesktop.appearance" || std::string(key) != "color-scheme") {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "no such setting");
    return;
  }
  // With scheme 1, ReadOne answers a variant holding uint32 1, and Read a variant holding a
  // variant holding uint32 1. Each new value starts as a floating reference that the next wrapper
  // takes over, so nothing is unreferenced here.
  GVariant* value = g_variant_new_uint32(portal->scheme);
  // Read wraps the value once more than ReadOne, as the portal does.
  if (std::string(method) == "Read") value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

// The name isn't looked at because "version" is the only property in the introspection data.
GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer) {
  return g_variant_new_uint32(2);
}

gboolean on_line(GIOChannel* channel, GIOCondition, gpointer data) {
  auto* portal = static_cast<Portal*>(data);
  gchar* line = nullptr;
  // End of input counts as not normal too, so closing standard input is the way to stop the
  // program.
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(portal->loop);
    return G_SOURCE_REMOVE;
  }
  // strtoul stops at the line's newline; an empty line or one without a number gives 0.
  portal->scheme = static_cast<guint32>(std::strtoul(line, nullptr, 10));
  g_free(line);
  // Sent after the scheme is stored, so a client that reads the setting on this signal gets the
  // new value.
  g_dbus_connection_emit_signal(
      portal->bus, nullptr, kPath, kInterface, "SettingChanged",
      g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(portal->scheme)),
      nullptr);
  // Pushes the signal out before "changed" is printed, so whoever reads that line knows it has
  // left this process.
  g_dbus_connection_flush_sync(portal->bus, nullptr, nullptr);
  std::printf("changed %u\n", portal->scheme);
  std::fflush(stdout);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  Portal portal;
  portal.scheme = argc > 1 ? static_cast<guint32>(std::strtoul(argv[1], nullptr, 10)) : 0;
  GError* error = nullptr;
  portal.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!portal.bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
  // Exported before the name is requested, so a client that sees the name appear can call at once.
  if (!g_dbus_connection_register_object(portal.bus, kPath, node->interfaces[0], &vtable, &portal, nullptr, &error)) {
    std::fprintf(stderr, "cannot export the settings: %s\n", error->message);
    return 1;
  }
  portal.loop = g_main_loop_new(nullptr, FALSE);
  // The second callback also runs if the name can't be had; the loop then ends without "ready"
  // ever being printed.
  g_bus_own_name_on_connection(
      portal.bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      +[](GDBusConnection*, const gchar*, gpointer data) { g_main_loop_quit(static_cast<Portal*>(data)->loop); },
      &portal, nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_line, &portal);
  g_main_loop_run(portal.loop);
  g_io_channel_unref(input);
  g_dbus_node_info_unref(node);
  g_main_loop_unref(portal.loop);
  g_object_unref(portal.bus);
  return 0;
}
