/*
 * Takes the name org.freedesktop.secrets on a private bus connection and discards the method calls
 * that arrive there, so that clients wait for replies that don't come. The constructor connects,
 * installs the filter and only then asks for the name; a failure at any of these steps becomes an
 * exception.
 */
#include "silent_secret_service.hpp"

#include <gio/gio.h>

#include <stdexcept>
#include <string>

namespace zevrol::test {

namespace {

// GDBus hands the filter ownership of the message: it must return it to let it through, or release
// it and return null to drop it. Replies and signals pass, since the connection needs the bus's
// answer to RequestName.
GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

[[noreturn]] void fail(const char* what, GError* error) {
  std::string text = std::string(what) + ": " + (error != nullptr ? error->message : "no reason");
  // The text is copied first, because clearing the error frees its message.
  g_clear_error(&error);
  throw std::runtime_error(text);
}

}  // namespace

SilentSecretService::SilentSecretService() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) fail("no session bus", error);
  // A connection of its own, so that the dropping filter sees only calls to it.
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (connection_ == nullptr) fail("can't connect to the session bus", error);
  // Installed before the name is requested; otherwise a call arriving in between could get GDBus's
  // automatic error reply.
  g_dbus_connection_add_filter(connection_, drop_calls, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.secrets", 4u /* DO_NOT_QUEUE */),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) fail("RequestName failed", error);
  guint32 outcome = 0;
  g_variant_get(reply, "(u)", &outcome);
  g_variant_unref(reply);
  // Any outcome but first owner means that another service would answer the calls.
  if (outcome != 1 /* PRIMARY_OWNER */) throw std::runtime_error("org.freedesktop.secrets is owned already");
}

void keep_secret_service_silent() {
  // Built on the first call; later calls find it in place. If the constructor throws, the next
  // call tries again.
  static SilentSecretService* silent = new SilentSecretService();  // never released, on purpose
  (void)silent;
}

SilentSecretService::~SilentSecretService() {
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
}

}  // namespace zevrol::test
