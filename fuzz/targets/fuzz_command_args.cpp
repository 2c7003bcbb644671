// The arguments of a command call as the page sends them: a JSON text read
// by name with every reader the commands use, and the host and key records.
// A read that fails must leave the reader failed with one argument error.
// The same text as a host's stored variables must read back unchanged once
// written again.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "foundation/arg_reader.hpp"
#include "foundation/readers.hpp"
#include "store/host_env_text.hpp"

using namespace zevrol;
using namespace zevrol::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::variant<JsonBody, RawBody> body = JsonBody{text};
  {
    ArgReader args("fuzz", body);
    (void)args.text("name");
    (void)args.optional_text("groupId");
    (void)args.secret("password");
    (void)args.optional_secret("passphrase");
    (void)args.boolean("confirm");
    (void)args.u16("port");
    (void)args.u64("id");
    (void)args.texts("aliases");
    (void)args.required<HostInput>("input", read_host_input);
    (void)args.optional<std::optional<std::vector<EnvVar>>>("env", read_env_vars);
    (void)args.required<KeySource>("source", read_key_source);
    if (!args.ok() && !args.failure()->starts_with("invalid args `")) std::abort();
  }

  // The record readers on the whole value, whatever its shape.
  if (auto value = parse_json_arguments(text)) {
    (void)read_host_input(*value);
    (void)read_env_vars(*value);
    (void)read_auth_method(*value);
    (void)read_key_source(*value);
    wipe_json(*value);
  }

  if (auto vars = parse_host_env_text(text)) {
    const auto again = parse_host_env_text(host_env_text(*vars).view());
    if (!again || again->size() != vars->size()) std::abort();
    for (std::size_t i = 0; i < vars->size(); ++i) {
      if ((*again)[i].name != (*vars)[i].name || (*again)[i].value.view() != (*vars)[i].value.view()) std::abort();
    }
  }
  return 0;
}
