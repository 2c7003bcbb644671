/*
 * Turns a hop's failure into the error its connection attempt reports.
 */
#include "ssh/connection/connect_error.hpp"

#include "ssh/libssh/ssh_errors.hpp"
#include "ssh/route/route.hpp"

namespace zevrol {

CoreError map_connect_error(const Hop& hop, const HandlerError& error) {
  if (const CoreError* ours = error.ours()) return *ours;
  // With no error of ours, ssh() is dereferenced unchecked, so the error must hold one of the two.
  const SshLibraryError& ssh = *error.ssh();
  CoreError mapped = map_ssh_error(hop.label, ssh);
  if (const auto* lost = mapped.get_if<errors::Disconnected>()) {
    return errors::Unreachable{lost->host, lost->reason};
  }
  return mapped;
}

}  // namespace zevrol
