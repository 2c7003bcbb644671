/*
 * Runs one named helper for the page and answers through a callback. run_platform_helper wraps
 * run_helper in a guard; run_helper parses the arguments and picks the helper by name. Writing the
 * clipboard, opening a link and setting the theme answer before they return. Reading the clipboard
 * and the file chooser hand a heap copy of the callback to GTK and answer from its callback, where
 * answer_guarded keeps exceptions from unwinding into C code.
 */
#include "webview/platform_helpers.hpp"

#include <optional>
#include <string>

#include "app/config/app_config.hpp"
#include "base/json_writer.hpp"
#include "webview/chooser_start.hpp"
#include "webview/desktop_scheme.hpp"
#include "webview/platform_args.hpp"
#include "webview/toolkit_entry.hpp"

namespace zevrol::webview {

namespace {
using Respond = std::function<void(app::CommandReply)>;

app::CommandReply ok_null() { return helper_ok("null"); }
app::CommandReply refused(std::string_view text) { return helper_refused(text); }

// A member that is a text; nothing when absent or of another type.
std::optional<std::string> text_arg(const HelperArgs& args, const char* key) {
  // Unlike text_member, this does not refuse a wrong type: {"url": 5} and {} look the same, and
  // the caller writes one refusal for both.
  auto it = args.find(key);
  if (it == args.end()) return std::nullopt;
  auto text = app::to_text(*it);
  if (!text.ok()) return std::nullopt;
  return text.take();
}

// The member's value, or nothing once the refusal has answered the call.
template <class T>
std::optional<T> checked(std::variant<T, app::CommandReply> read, const Respond& respond) {
  // An empty result means the page already has its answer, so the caller must return without
  // calling respond again.
  if (auto* refusal = std::get_if<app::CommandReply>(&read)) {
    respond(std::move(*refusal));
    return std::nullopt;
  }
  return std::get<T>(std::move(read));
}

// Answers with what `make` gives, or with `failure` when that threw: these
// run inside the toolkit's callbacks.
template <class F>
void answer_guarded(std::string_view where, const Respond& respond, F&& make, std::string_view failure) {
  // The fallback has a guard of its own because building or sending it can throw too. If respond
  // itself threw, it is called a second time here, so it has to tolerate that.
  if (!guard_entry(where, [&] { respond(make()); })) guard_entry(where, [&] { respond(refused(failure)); });
}

void clipboard_read(Respond respond) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_text(
      clipboard,
      [](GtkClipboard*, const gchar* text, gpointer data) {
        // Takes back the Respond allocated for this request; GTK calls this once, and the
        // unique_ptr frees it on every way out.
        std::unique_ptr<Respond> respond(static_cast<Respond*>(data));
        answer_guarded(
            "the clipboard's answer", *respond, [text] { return text ? helper_ok(json_string(text)) : ok_null(); },
            "The clipboard could not be read.");
      },
      new Respond(std::move(respond)));
}

void dialog_open(const HelperArgs& args, GtkWindow* window, Respond respond) {
  // Both arguments are checked before the chooser is created, so a refusal leaves no GTK object to
  // release.
  const auto directory_arg = checked(flag_member(args, "directory", false), respond);
  if (!directory_arg) return;
  const bool directory = *directory_arg;
  const auto title_arg = checked(text_member(args, "title"), respond);
  if (!title_arg) return;
  const std::string title = title_arg->value_or(directory ? "Choose a folder" : "Choose a file");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), window, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Open",
      "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  if (!directory) {
    // Keys and the SSH configuration are in ~/.ssh, and some are hidden files.
    const std::string start = chooser_start_folder(g_get_home_dir());
    // An empty start folder leaves the choice of folder to GTK.
    if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
    gtk_file_chooser_set_show_hidden(GTK_FILE_CHOOSER(chooser), TRUE);
  }
  g_signal_connect_data(
      chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
        auto& respond = *static_cast<Respond*>(data);
        // A response other than ACCEPT, such as cancel or closing the dialog, leaves path null,
        // which chosen_path_reply answers with JSON null and not with an error.
        gchar* path =
            response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
        answer_guarded(
            "the file chooser's answer", respond, [path] { return chosen_path_reply(path); },
            "The file chooser's answer could not be read.");
        // The filename was allocated for this handler, and the reply holds its own text by now, so
        // it can be freed.
        g_free(path);
        // Drops the reference from gtk_file_chooser_native_new. Once the dialog is finalized its
        // handler goes too, and the closure's notify deletes the Respond, so neither may be used
        // later.
        g_object_unref(dialog);
      }),
      new Respond(std::move(respond)), [](gpointer data, GClosure*) { delete static_cast<Respond*>(data); },
      static_cast<GConnectFlags>(0));
  // Returns at once; the "response" handler above answers later, and the creation reference keeps
  // the chooser alive until then.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void open_url(const HelperArgs& args, GtkWindow* window, const Respond& respond) {
  const auto url = text_arg(args, "url");
  // The link is checked before GTK sees it, so a scheme that is not allowed starts no program.
  if (!url || !config::link_allowed(*url)) {
    respond(refused("Only http, https, mailto and tel links can be opened."));
    return;
  }
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(window, url->c_str(), GDK_CURRENT_TIME, &error)) {
    // The error's text is copied into message before g_clear_error frees it; a null error gets a
    // general text instead.
    std::string message =
        std::string("The link could not be opened: ") + (error ? error->message : "no program handles it") + ".";
    g_clear_error(&error);
    respond(refused(message));
    return;
  }
  respond(ok_null());
}

void window_theme(const HelperArgs& args, const Respond& respond) {
  auto it = args.find("theme");
  // An absent theme becomes a successful empty optional, which matches no branch below and leaves
  // the theme at system.
  auto name = it == args.end() ? app::Parsed<std::optional<std::string>>(std::nullopt) : app::to_optional_text(*it);
  WindowTheme theme = WindowTheme::system;
  if (name.ok() && name.value() == "dark") {
    theme = WindowTheme::dark;
  } else if (name.ok() && name.value() == "light") {
    theme = WindowTheme::light;
  } else if (!name.ok() || name.value()) {
    // Reached by a value of the wrong type and by any other text: "blue" and "Dark" both end here,
    // since the names are compared exactly.
    respond(refused(R"(The theme must be "dark", "light" or null.)"));
    return;
  }
  set_window_theme(theme);
  respond(ok_null());
}

void run_helper(std::string_view name, std::string_view args_json, GtkWindow* window, Respond respond) {
  auto read = read_helper_args(name, args_json);
  if (auto* refusal = std::get_if<app::CommandReply>(&read)) {
    respond(std::move(*refusal));
    return;
  }
  // args points into read, which dies when this function returns, so a helper that answers later
  // must copy what it needs first.
  const HelperArgs& args = std::get<HelperArgs>(read);
  if (name == "clipboard_read") {
    clipboard_read(std::move(respond));
  } else if (name == "clipboard_write") {
    const auto text = text_arg(args, "text");
    if (!text) {
      respond(refused("plugin:clipboard_write needs the text to copy."));
      return;
    }
    // GTK takes its own copy of the text, so the local one may go; the length is passed because
    // the data is not measured by a terminator.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->data(), static_cast<gint>(text->size()));
    respond(ok_null());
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
}  // namespace

void run_platform_helper(std::string_view name, std::string_view args_json, GtkWindow* window,
                         std::function<void(app::CommandReply)> respond) {
  // `respond` answers once: the copy kept here answers only if the helper
  // threw before it did.
  const Respond fallback = respond;
  const std::string where = "plugin:" + std::string(name);
  // respond is moved into the helper, hence the copy made above. With a callback from reply_later
  // both copies share one answered flag, so a helper that answered and then threw does not answer
  // twice.
  if (!guard_entry(where, [&] { run_helper(name, args_json, window, std::move(respond)); })) {
    guard_entry(where, [&] { fallback(refused("plugin:" + std::string(name) + " failed.")); });
  }
}

}  // namespace zevrol::webview
