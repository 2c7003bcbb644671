/*
 * Hands out app::make_command_host itself; no host is built until the factory is called.
 */
#include "main/command_host.hpp"

#include "dispatch/application.hpp"

namespace zevrol {

webview::HostFactory command_host_factory() { return app::make_command_host; }

}  // namespace zevrol
