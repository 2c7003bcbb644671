#include "platform_helpers.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "app/config/app_config.hpp"
#include "chooser_start.hpp"
#include "desktop_scheme.hpp"

namespace zevrol::webview {

namespace {
using Respond = std::function<void(app::CommandReply)>;
using nlohmann::json;

app::CommandReply ok(const json& value) { return {true, value.dump()}; }
app::CommandReply refused(std::string_view text) { return {false, json(std::string(text)).dump()}; }

std::optional<std::string> text_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void clipboard_read(Respond respond) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_text(
      clipboard,
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<Respond> respond(static_cast<Respond*>(data));
        (*respond)(ok(text ? json(text) : json(nullptr)));
      },
      new Respond(std::move(respond)));
}

void dialog_open(const json& args, GtkWindow* window, Respond respond) {
  const bool directory = args.value("directory", false);
  const std::string title = text_arg(args, "title").value_or(directory ? "Choose a folder" : "Choose a file");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), window,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Open",
      "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  if (!directory) {
    // Keys and the SSH configuration are in ~/.ssh, and some are hidden files.
    const std::string start = chooser_start_folder(g_get_home_dir());
    if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
    gtk_file_chooser_set_show_hidden(GTK_FILE_CHOOSER(chooser), TRUE);
  }
  g_signal_connect_data(
      chooser, "response",
      G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
        auto& respond = *static_cast<Respond*>(data);
        json result = nullptr;
        if (response == GTK_RESPONSE_ACCEPT) {
          if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            result = path;
            g_free(path);
          }
        }
        respond(ok(result));
        g_object_unref(dialog);
      }),
      new Respond(std::move(respond)),
      [](gpointer data, GClosure*) { delete static_cast<Respond*>(data); },
      static_cast<GConnectFlags>(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void open_url(const json& args, GtkWindow* window, const Respond& respond) {
  const auto url = text_arg(args, "url");
  if (!url || !config::link_allowed(*url)) {
    respond(refused("Only http, https, mailto and tel links can be opened."));
    return;
  }
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(window, url->c_str(), GDK_CURRENT_TIME, &error)) {
    std::string message = std::string("The link could not be opened: ") +
                          (error ? error->message : "no program handles it") + ".";
    g_clear_error(&error);
    respond(refused(message));
    return;
  }
  respond(ok(nullptr));
}

void window_theme(const json& args, const Respond& respond) {
  auto it = args.find("theme");
  WindowTheme theme = WindowTheme::system;
  if (it != args.end() && *it == "dark") {
    theme = WindowTheme::dark;
  } else if (it != args.end() && *it == "light") {
    theme = WindowTheme::light;
  } else if (it != args.end() && !it->is_null()) {
    respond(refused(R"(The theme must be "dark", "light" or null.)"));
    return;
  }
  set_window_theme(theme);
  respond(ok(nullptr));
}
}  // namespace

void run_platform_helper(std::string_view name, std::string_view args_json, GtkWindow* window,
                         std::function<void(app::CommandReply)> respond) {
  const json args = json::parse(args_json.empty() ? std::string_view("{}") : args_json, nullptr, false);
  if (!args.is_object()) {
    respond(refused("The arguments of plugin:" + std::string(name) + " must be a JSON object."));
    return;
  }
  if (name == "clipboard_read") {
    clipboard_read(std::move(respond));
  } else if (name == "clipboard_write") {
    const auto text = text_arg(args, "text");
    if (!text) {
      respond(refused("plugin:clipboard_write needs the text to copy."));
      return;
    }
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->data(),
                           static_cast<gint>(text->size()));
    respond(ok(nullptr));
  } else if (name == "dialog_open") {
    dialog_open(args, window, std::move(respond));
  } else if (name == "open_url") {
    open_url(args, window, respond);
  } else if (name == "window_theme") {
    window_theme(args, respond);
  } else {
    respond(refused("Command plugin:" + std::string(name) + " not found"));
  }
}

}  // namespace zevrol::webview
