// The JSON forms of the preview and the summary, keys in the order the
// user interface reads them.

#include "base/json_writer.hpp"
#include "import/import.hpp"

namespace zevrol {

// Appends to the caller's string rather than returning a new one, so serialize_import_preview can
// place candidates inside its own array.
void serialize_import_candidate(const ImportCandidate& c, std::string& out) {
  JsonObjectWriter object(out);
  object.string_field("alias", c.alias);
  object.string_field("address", c.address);
  object.uint_field("port", c.port);
  object.string_field("username", c.username);
  object.optional_string_field("identityFile", c.identity_file);
  // The state goes out by name, not as the enum's number. The optional is spelled out because a
  // string_view and nullopt share no common type.
  object.optional_string_field("identityState", c.identity_state
                                                    ? std::optional<std::string>(identity_state_name(*c.identity_state))
                                                    : std::nullopt);
  object.optional_string_field("proxyJump", c.proxy_jump);
  // Written by hand after its key so that an unset keepalive reads as null and stays distinct from
  // 0.
  object.key("keepaliveSecs");
  if (c.keepalive_secs) {
    object.out().append(std::to_string(*c.keepalive_secs));
  } else {
    object.out().append("null");
  }
  object.bool_field("exists", c.exists);
  object.close();
}

void serialize_import_preview(const ImportPreview& preview, std::string& out) {
  JsonObjectWriter object(out);
  object.string_field("path", preview.path);
  object.key("hosts");
  // The comma goes before each element but the first: two hosts give [{...},{...}] and no hosts
  // give [].
  out.push_back('[');
  for (std::size_t i = 0; i < preview.hosts.size(); ++i) {
    if (i > 0) out.push_back(',');
    serialize_import_candidate(preview.hosts[i], out);
  }
  out.push_back(']');
  object.string_array_field("warnings", preview.warnings);
  object.close();
}

void serialize_import_summary(const ImportSummary& summary, std::string& out) {
  // Here "hosts" is a count, while the preview uses the same key for an array.
  JsonObjectWriter object(out);
  object.uint_field("hosts", summary.hosts);
  object.uint_field("keys", summary.keys);
  object.string_array_field("notes", summary.notes);
  object.string_array_field("jumpHosts", summary.jump_hosts);
  object.close();
}

}  // namespace zevrol
