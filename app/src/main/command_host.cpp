#include "command_host.hpp"

#if ZEVROL_STANDIN_COMMANDS
#include "app/tests/e2e/standin_host.hpp"
#else
#include "dispatch/application.hpp"
#endif

namespace zevrol {

webview::HostFactory command_host_factory() {
#if ZEVROL_STANDIN_COMMANDS
  // The command layer is not part of this build.
  return testing::make_standin_host;
#else
  return app::make_command_host;
#endif
}

}  // namespace zevrol
