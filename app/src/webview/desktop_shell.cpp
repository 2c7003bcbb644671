#include "webview/desktop_shell.hpp"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>

#include "app/config/app_config.hpp"
#include "webview/desktop_scheme.hpp"
#include "webview/request_policy.hpp"
#include "webview/scheme_handler.hpp"
#include "webview/toolkit_entry.hpp"
#include "webview/window_icon.hpp"
#include "webview/window_state.hpp"

namespace zevrol::webview {

namespace {

std::uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

class Shell {
 public:
  Shell(const ShellOptions& options, ShellContext context, HostFactory make_host)
      : options_(options), context_(std::move(context)), make_host_(std::move(make_host)) {}

  int run() {
    const std::string id(config::kApplicationId);
    app_ = make_application(id);
    g_signal_connect(app_, "startup", G_CALLBACK(+[](GApplication*, gpointer) {
                       spdlog::debug("the toolkit is up");
                       guard_entry("the window icon", [] { set_default_window_icon(); });
                     }),
                     nullptr);
    g_signal_connect(app_, "activate", G_CALLBACK(+[](GtkApplication*, gpointer self) {
                       auto* shell = static_cast<Shell*>(self);
                       // A window that could not be set up ends the program with an error.
                       if (!guard_entry("the window's start", [shell] { shell->activate(); })) {
                         shell->start_failed_ = true;
                         g_application_quit(G_APPLICATION(shell->app_));
                       }
                     }),
                     this);
    // A session ending (or a plain kill) must not lose the window's place
    // or cut terminals and their logs short: quit as when the window closes.
    const guint signals[] = {g_unix_signal_add(SIGTERM, &Shell::quit_on_signal, this),
                             g_unix_signal_add(SIGINT, &Shell::quit_on_signal, this),
                             g_unix_signal_add(SIGHUP, &Shell::quit_on_signal, this)};
    // The second launch's arguments are not used: only the program's name goes in.
    char* argv0[] = {const_cast<char*>("zevrol"), nullptr};
    const int status = g_application_run(G_APPLICATION(app_), 1, argv0);
    for (const guint source : signals) g_source_remove(source);
    close_command_layer();
    g_object_unref(app_);
    return start_failed_ && status == 0 ? 1 : status;
  }

 private:
  GtkApplication* make_application(const std::string& id) {
    if (!options_.automation) return gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    // The driver needs this process to be the one that runs the window: it
    // stays unique when it is the first instance, and runs on its own when
    // another one already holds the name rather than hand over and exit.
    GtkApplication* app = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    if (g_application_register(G_APPLICATION(app), nullptr, nullptr) &&
        !g_application_get_is_remote(G_APPLICATION(app))) {
      return app;
    }
    g_object_unref(app);
    return gtk_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE);
  }

  void activate() {
    if (window_ != nullptr) {
      bring_to_front();
      return;
    }
    setup();
  }

  // Un-minimize, show, focus: a second launch lands here.
  void bring_to_front() {
    gtk_window_deiconify(window_);
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
    spdlog::info("a second launch brought the main window to the front");
  }

  void setup() {
    spdlog::debug("setting up the window");
    // The window first, in the page's colour: it is on screen while the
    // command layer and the web view are made, and the page fills it once drawn.
    window_ = make_window(true);
    gtk_window_present(window_);
    if (options_.startup_timing) {
      std::printf("window-shown-ns %llu\n", static_cast<unsigned long long>(monotonic_ns()));
      std::fflush(stdout);
    }

    auto events = std::make_shared<EventHub>();
    auto host = make_host_(events);
    spdlog::debug("the command layer is ready");

    WebKitWebContext* context = webkit_web_context_get_default();
    auto services = std::make_shared<SchemeServices>();
    services->host = std::move(host);
    services->channels = ChannelRegistry::create();
    services->events = events;
    services->content_security_policy = context_.content_security_policy;
    services->main_view = [this] { return main_view_; };
    services->main_window = [this] { return window_; };
    services_ = services;
    register_scheme(context, std::move(services));
    if (options_.automation) start_automation(context);
    spdlog::debug("the web context is ready");

    main_view_ = make_view(context);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(main_view_));
    gtk_widget_show(GTK_WIDGET(main_view_));
    follow_desktop_scheme();
    if (options_.startup_timing && options_.bare_page) {
      // In the page's colour, so the window looks the same until it paints.
      const std::string origin = std::string(config::kOrigin) + "/";
      const std::string html =
          "<!doctype html><html><body style=\"background:" + background_css() + "\"></body></html>";
      webkit_web_view_load_html(main_view_, html.c_str(), origin.c_str());
    } else {
      const std::string page = std::string(config::kOrigin) + std::string(config::kMainWindow.page);
      webkit_web_view_load_uri(main_view_, page.c_str());
    }
    // The theme the page chose last time, while its web process starts: the
    // page sets the same one again, which then costs nothing.
    if (state_.theme) set_window_theme(*state_.theme);
    spdlog::debug("the page is loading");
  }

  GtkWindow* make_window(bool is_main) {
    const auto& cfg = config::kMainWindow;
    GtkWindow* window = GTK_WINDOW(gtk_application_window_new(app_));
    gtk_window_set_title(window, std::string(cfg.title).c_str());
    GdkGeometry hints{};
    hints.min_width = cfg.min_width;
    hints.min_height = cfg.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    paint_background(GTK_WIDGET(window));
    gtk_window_set_default_size(window, cfg.width, cfg.height);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (!is_main) return window;

    if (auto saved = load_window_state(window_state_path(), cfg.min_width, cfg.min_height)) {
      state_ = *saved;
      gtk_window_set_default_size(window, saved->width, saved->height);
      if (saved->x && saved->y) {
        gtk_window_set_position(window, GTK_WIN_POS_NONE);
        gtk_window_move(window, *saved->x, *saved->y);
      }
      gtk_window_set_decorated(window, saved->decorated);
      if (saved->maximized) gtk_window_maximize(window);
      if (saved->fullscreen) gtk_window_fullscreen(window);
    } else {
      state_.width = cfg.width;
      state_.height = cfg.height;
    }
    g_signal_connect(window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       guard_entry("a window move", [self] { static_cast<Shell*>(self)->track_geometry(); });
                       return FALSE;
                     }),
                     this);
    g_signal_connect(window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                       guard_entry("a window state change", [self, e] {
                         auto* shell = static_cast<Shell*>(self);
                         shell->state_.maximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                         shell->state_.fullscreen = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                         shell->schedule_save();
                       });
                       return FALSE;
                     }),
                     this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       guard_entry("the window's end", [self] { static_cast<Shell*>(self)->main_window_gone(); });
                     }),
                     this);
    return window;
  }

  // The window's colour as CSS ("#rrggbb"), the page's own background.
  static std::string background_css() {
    const auto bg = config::kMainWindow.background;
    return fmt::format("#{:02x}{:02x}{:02x}", bg.r, bg.g, bg.b);
  }

  static void paint_background(GtkWidget* widget) {
    const std::string css = "window { background-color: " + background_css() + "; }";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
  }

  WebKitWebView* make_view(WebKitWebContext* context) {
    WebKitSettings* settings = webkit_settings_new();
    // Never on in a shipped window: they would let anyone inspect the page.
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                     "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    const auto bg = config::kMainWindow.background;
    const GdkRGBA rgba{bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &rgba);

    g_signal_connect(
        view, "decide-policy",
        G_CALLBACK(
            +[](WebKitWebView* v, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) -> gboolean {
              gboolean handled = FALSE;
              if (guard_entry("a navigation decision", [&] { handled = decide_policy(v, decision, type, nullptr); })) {
                return handled;
              }
              // Refused when the check itself failed: the view stays where it is.
              return refuse_decision(decision);
            }),
        nullptr);
    // No page opens windows of its own.
    g_signal_connect(
        view, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);
    g_signal_connect(view, "permission-request",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                       webkit_permission_request_deny(request);
                       return TRUE;
                     }),
                     nullptr);
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                       if (GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(v)); GTK_IS_WINDOW(top)) {
                         gtk_widget_destroy(top);
                       }
                     }),
                     nullptr);
    g_signal_connect(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer self) {
          spdlog::error("the page's web process ended (reason {}); reloading it", static_cast<int>(reason));
          guard_entry("the page's reload", [self, v] { static_cast<Shell*>(self)->end_page_sessions_then_reload(v); });
        }),
        this);
    if (options_.startup_timing) {
      g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
                         if (event != WEBKIT_LOAD_FINISHED) return;
                         guard_entry("the first paint's wait",
                                     [self, v] { static_cast<Shell*>(self)->await_first_paint(v); });
                       }),
                       this);
    }
    return view;
  }

  static gboolean refuse_decision(WebKitPolicyDecision* decision) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The page that died held every terminal and question: the page loaded
  // in its place knows none of them, so none may stay open unseen. The new
  // page loads once they are closed, so that none of its own is caught.
  void end_page_sessions_then_reload(WebKitWebView* view) {
    if (!services_ || !services_->host) {
      webkit_web_view_reload(view);
      return;
    }
    g_object_ref(view);
    app::CommandCall call;
    call.name = "terminal_close_all";
    call.body = app::JsonBody{"{}"};
    call.channels = [](std::string_view) { return std::shared_ptr<app::CallChannel>(); };
    call.respond = [view](app::CommandReply reply) {
      if (!reply.ok) spdlog::warn("the old page's terminals were not closed: {}", reply.json);
      g_idle_add(
          +[](gpointer v) -> gboolean {
            webkit_web_view_reload(WEBKIT_WEB_VIEW(v));
            g_object_unref(v);
            return G_SOURCE_REMOVE;
          },
          view);
    };
    services_->host->dispatch(std::move(call));
  }

  // Navigation stays on our origin; new windows are never opened. A file
  // dropped on the view asks to navigate to file://, which lands here too.
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri == nullptr || !same_origin(uri)) {
        // A new frame's first, empty document is asked about too (the page
        // adds and removes one so that WebKit collects soon); WebKit goes on
        // with it whatever the answer, so it is no navigation to warn of.
        if (uri == nullptr || std::string_view(uri) != "about:blank") {
          spdlog::warn("refused a navigation away from the page");
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  // The page's own first screen, not its loading state: the page leaves a
  // mark once that screen is in the document (ui/src/app/firstScreen.ts);
  // then two animation frames, the second running once the first was drawn.
  // The empty page has no screen to wait for.
  static constexpr const char* kAwaitFirstScreen = R"js(
    const frame = () => new Promise((drawn) => requestAnimationFrame(drawn));
    const marked = () => performance.getEntriesByName("zevrol-first-screen", "mark").length > 0;
    if (waitForScreen && !marked()) {
      const came = await new Promise((done) => {
        const observer = new PerformanceObserver(() => {
          if (marked()) { observer.disconnect(); done(true); }
        });
        observer.observe({ entryTypes: ["mark"] });
        setTimeout(() => { observer.disconnect(); done(marked()); }, 20000);
      });
      if (!came) return false;
    }
    await frame();
    await frame();
    return true;)js";

  void await_first_paint(WebKitWebView* view) {
    const std::string body =
        std::string("const waitForScreen = ") + (options_.bare_page ? "false;" : "true;") + kAwaitFirstScreen;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer self) {
          const std::uint64_t now = monotonic_ns();
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value != nullptr && jsc_value_to_boolean(value)) {
            std::printf("first-paint-ns %llu\n", static_cast<unsigned long long>(now));
          } else {
            std::fprintf(stderr, "the page's first screen was not drawn: %s\n",
                         error != nullptr ? error->message : "no mark within 20 s");
          }
          std::fflush(stdout);
          if (value != nullptr) g_object_unref(value);
          g_clear_error(&error);
          auto* shell = static_cast<Shell*>(self);
          if (shell->window_) gtk_widget_destroy(GTK_WIDGET(shell->window_));
        },
        this);
  }

  void track_geometry() {
    if (state_.maximized || state_.fullscreen) return;  // keep the size to restore to
    gtk_window_get_size(window_, &state_.width, &state_.height);
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    state_.x = x;
    state_.y = y;
    schedule_save();
  }

  void schedule_save() {
    if (save_timer_ != 0) return;
    save_timer_ = g_timeout_add(
        500,
        +[](gpointer self) -> gboolean {
          auto* shell = static_cast<Shell*>(self);
          shell->save_timer_ = 0;
          guard_entry("saving the window state", [shell] { shell->save_state(); });
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void save_state() {
    state_.decorated = window_ ? gtk_window_get_decorated(window_) : state_.decorated;
    if (const auto theme = chosen_window_theme()) state_.theme = theme;
    if (!save_window_state(window_state_path(), state_)) {
      spdlog::warn("the window state could not be saved to {}", window_state_path().string());
    }
  }

  static gboolean quit_on_signal(gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    guard_entry("quitting on a signal", [shell] {
      spdlog::info("asked to quit by a signal");
      if (shell->window_ != nullptr) shell->main_window_gone();
    });
    g_application_quit(G_APPLICATION(shell->app_));
    return G_SOURCE_CONTINUE;
  }

  // The web context outlives the loop, and with it the scheme's services:
  // let go of the command layer here so that it closes every terminal, ends
  // its sessions and finishes their logs before the process exits.
  void close_command_layer() {
    if (!services_) return;
    std::shared_ptr<app::CommandHost> host = std::move(services_->host);
    services_.reset();
    host.reset();
    spdlog::debug("the command layer is closed");
  }

  void main_window_gone() {
    if (save_timer_ != 0) {
      g_source_remove(save_timer_);
      save_timer_ = 0;
    }
    save_state();
    window_ = nullptr;
    main_view_ = nullptr;
  }

  // Automation: WebKitWebDriver's session gets the main view first and a new
  // window of its own for every further browsing context it asks for.
  void start_automation(WebKitWebContext* context) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       guard_entry("the automation's start", [session] {
                         const std::string name(config::kProductName);
                         WebKitApplicationInfo* info = webkit_application_info_new();
                         webkit_application_info_set_name(info, name.c_str());
                         webkit_application_info_set_version(info, 0, 1, 0);
                         webkit_automation_session_set_application_info(session, info);
                         webkit_application_info_unref(info);
                       });
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                                          return guard_entry_or<WebKitWebView*>("an automation window", nullptr, [s] {
                                            return static_cast<Shell*>(s)->automation_view();
                                          });
                                        }),
                                        self);
                     }),
                     this);
  }

  WebKitWebView* automation_view() {
    if (!main_view_handed_out_ && main_view_ != nullptr) {
      main_view_handed_out_ = true;
      return main_view_;
    }
    GtkWindow* window = make_window(false);
    WebKitWebView* view = make_view(webkit_web_view_get_context(main_view_));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(GTK_WIDGET(window));
    return view;
  }

  ShellOptions options_;
  ShellContext context_;
  HostFactory make_host_;
  std::shared_ptr<SchemeServices> services_;
  GtkApplication* app_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* main_view_ = nullptr;
  bool main_view_handed_out_ = false;
  bool start_failed_ = false;
  WindowState state_;
  guint save_timer_ = 0;
};

}  // namespace

int run_desktop_shell(const ShellOptions& options, ShellContext context, HostFactory make_host) {
  Shell shell(options, std::move(context), std::move(make_host));
  return shell.run();
}

}  // namespace zevrol::webview
