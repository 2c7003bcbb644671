#include "main/run.hpp"

#include <glib.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "app/config/app_config.hpp"
#include "app/config/asset_table.hpp"
#include "main/core_dumps.hpp"
#include "main/logging.hpp"
#include "webview/paint_mode.hpp"

namespace zevrol {

namespace {

struct ContextJob {
  std::optional<webview::ShellContext> result;
};

void* context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  webview::ShellContext context;
  context.content_security_policy = config::content_security_policy(config::index_script_hashes());
  if (config::find_asset(config::embedded_assets(), "/index.html") != nullptr) job->result = std::move(context);
  return nullptr;
}

// Builds the configuration on its own thread with an 8 MiB stack.
webview::ShellContext build_context() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  ContextJob job;
  pthread_t thread;
  if (pthread_create(&thread, &attr, context_thread, &job) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  if (!job.result) {
    std::fputs("the generated application context failed during creation\n", stderr);
    std::exit(101);
  }
  return std::move(*job.result);
}

}  // namespace

int run(int argc, char** argv, webview::HostFactory make_host) {
  timespec entered{};
  clock_gettime(CLOCK_MONOTONIC, &entered);
  // Before anything can hold a secret: no dump of this process may hold one.
  const int no_dumps = forbid_core_dumps();
  logging::setup_logging();
  if (no_dumps != 0) spdlog::warn("core dumps could not be turned off: {}", std::strerror(no_dumps));

  webview::ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--automation") options.automation = true;
    if (arg == "--startup-timing") options.startup_timing = true;
    if (arg == "--startup-bare-page") options.bare_page = true;
  }
  if (options.startup_timing) {
    std::printf("main-entered-ns %lld\n", static_cast<long long>(entered.tv_sec) * 1000000000LL + entered.tv_nsec);
  }
  // A closed stream's pipe must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (!options.automation) {
    // WebKit opens a remote inspector for whoever names this port; outside
    // automation nobody may drive or inspect the page.
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  webview::choose_paint_mode();
  g_set_prgname(std::string(config::kExecutableName).c_str());
  g_set_application_name(std::string(config::kProductName).c_str());

  spdlog::debug("starting");
  // GTK ends the process by itself when it finds no display: look first, so
  // that the failure is ours to report.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    // Straight to the error output, whatever the log filter lets through.
    std::fprintf(stderr, "error while running Zevrol: no display could be opened (DISPLAY %s, WAYLAND_DISPLAY %s)\n",
                 display != nullptr ? display : "unset", wayland != nullptr ? wayland : "unset");
    return 1;
  }
  webview::ShellContext context = build_context();
  spdlog::debug("the application context is built");
  const int status = webview::run_desktop_shell(options, std::move(context), std::move(make_host));
  if (status != 0) {
    spdlog::error("error while running Zevrol: the event loop ended with status {}", status);
  }
  return status;
}

}  // namespace zevrol
