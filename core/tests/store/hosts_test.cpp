/*
 * Follows hosts through the store: create, list, update, move, duplicate, connect and delete, then
 * the JSON form. The password and the environment are sealed by the vault and kept in columns of
 * the host's row. Tests use the public functions for normal work, and column and set_column to
 * reach the sealed bytes below them, so that values can be put under the wrong row or replaced by
 * damaged ones. A second vault that is locked makes sealing fail, which shows whether a change is
 * undone as a whole.
 */
#include <gtest/gtest.h>

#include <span>

#include "store/host_groups.hpp"
#include "store/hosts.hpp"
#include "store/statement.hpp"
#include "support/local_data.hpp"
#include "vault/vault.hpp"

namespace zevrol {
namespace {

using test::outcome;

HostInput input_for(const std::string& label, const std::string& address = "web.example.com") {
  HostInput input;
  input.label = label;
  input.address = address;
  input.username = "deploy";
  return input;
}

std::vector<EnvVar> env_of(std::initializer_list<std::pair<std::string, std::string>> vars) {
  std::vector<EnvVar> out;
  for (const auto& [name, value] : vars) out.push_back({name, SecretString(value)});
  return out;
}

std::string names_and_values(const std::vector<EnvVar>& vars) {
  std::string out;
  for (const auto& v : vars) out += v.name + "=" + std::string(v.value.view()) + ";";
  return out;
}

std::string json_of(const Host& host) {
  std::string out;
  serialize_host(host, out);
  return out;
}

class Hosts : public test::StoreTest {
 protected:
  // A failure is recorded and a default Host returned, so the test goes on without reading a value
  // that isn't there.
  Host create(HostInput input) {
    auto host = create_host(guard(), vault(), std::move(input));
    EXPECT_TRUE(host.ok()) << outcome(host);
    return host.ok() ? *host : Host{};
  }
  Host get(const std::string& id) {
    auto host = get_host(guard(), id);
    EXPECT_TRUE(host.ok()) << outcome(host);
    return host.ok() ? *host : Host{};
  }
  // Reads a column's raw bytes. The column name is joined into the SQL because a parameter can
  // stand only for a value; the id is bound.
  std::vector<std::uint8_t> column(const std::string& name, const std::string& id) {
    auto stmt = Statement::prepare(guard(), "SELECT " + name + " FROM hosts WHERE id = ?1");
    // The && keeps the order: bind first, then step to the row. The blob below can be read only
    // once the step has found one.
    EXPECT_TRUE(stmt.ok() && stmt->bind(1, id).ok() && *stmt->step());
    return *stmt->blob(0);
  }
  void set_column(const std::string& name, const std::string& id, const std::vector<std::uint8_t>& value) {
    auto stmt = Statement::prepare(guard(), "UPDATE hosts SET " + name + " = ?2 WHERE id = ?1");
    ASSERT_TRUE(stmt.ok());
    // Values go in by parameter number, not by place in the text: the id is ?1 and the new bytes
    // are ?2.
    ASSERT_TRUE(stmt->bind_all(id, value).ok());
    ASSERT_TRUE(stmt->run().ok());
  }
  // Stores `text` sealed as the host's environment, as a damaged or older
  // writer might have left it.
  void store_env_text(const std::string& id, std::string_view text) {
    // Sealed for the right column and id, so it opens normally and only the text inside can be at
    // fault.
    auto sealed =
        vault().seal(SecretColumn::HostEnv, id, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    ASSERT_TRUE(sealed.ok());
    set_column("env_enc", id, *sealed);
  }

  // Nothing here unlocks it, so sealing or opening a stored secret with it gives "Locked". The
  // tests use it to make a call fail partway.
  Vault locked_{KdfParams{8, 1, 1}};
};

TEST_F(Hosts, ListOrdersByLabelIgnoringCaseThenIdWithTagsInOrder) {
  auto empty = list_hosts(guard());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  Host beta = create(input_for("beta"));
  HostInput tagged = input_for("Alpha");
  // Given in neither the stored order nor its reverse without case; they come back as alpha, Beta,
  // zeta.
  tagged.tags = {"zeta", "Beta", "alpha"};
  Host upper = create(std::move(tagged));
  Host lower = create(input_for("alpha"));
  EXPECT_EQ(upper.tags, (std::vector<std::string>{"alpha", "Beta", "zeta"}));

  auto list = list_hosts(guard());
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 3u);
  // The two labels are equal without case, so the smaller id comes first, whichever host got it.
  EXPECT_EQ((*list)[0].id, std::min(upper.id, lower.id));
  EXPECT_EQ((*list)[1].id, std::max(upper.id, lower.id));
  EXPECT_EQ((*list)[2].id, beta.id);
  // Only one host has tags, so tags attached to the wrong host while the list is built would show
  // here.
  for (const auto& host : *list) {
    EXPECT_EQ(host.tags, host.id == upper.id ? upper.tags : std::vector<std::string>{});
  }
  // No tags are written as an empty array, not as null and not left out.
  EXPECT_NE(json_of(beta).find(R"("tags":[],)"), std::string::npos);
}

TEST_F(Hosts, CreateStoresTheCleanedInputAndFailsWithoutTrace) {
  // With an empty label the host is named after its trimmed address, "db-1".
  HostInput input = input_for("", "  db-1 ");
  // White space and line breaks around the command go, while the notes below keep theirs exactly.
  input.startup_command = " \n tmux attach\t\r\n";
  input.notes = "  keep\n";
  input.color = "Teal";
  input.keepalive_secs = 0;
  input.record_log = true;
  Host host = create(std::move(input));
  EXPECT_EQ(host.label, "db-1");
  EXPECT_EQ(host.address, "db-1");
  EXPECT_EQ(host.startup_command, "tmux attach");
  EXPECT_EQ(host.notes, "  keep\n");
  EXPECT_EQ(host.color, "none");
  EXPECT_EQ(host.keepalive_secs, 0u);
  EXPECT_TRUE(host.record_log);
  EXPECT_EQ(host.last_connected_at, std::nullopt);
  EXPECT_LE(host.created_at, host.updated_at);
  // What create returned must match what a fresh read gives, field for field.
  EXPECT_EQ(json_of(get(host.id)), json_of(host));

  // A refused input, a locked vault and a key id that names no key all roll back.
  HostInput bad_port = input_for("x");
  bad_port.port = 0;
  EXPECT_EQ(outcome(create_host(guard(), vault(), bad_port)), "Invalid(\"The port must be between 1 and 65535.\")");
  HostInput with_password = input_for("x");
  with_password.password = SecretString("pw");
  EXPECT_EQ(outcome(create_host(guard(), locked_, with_password)), "Locked");
  HostInput with_key = input_for("x");
  with_key.auth_method = AuthMethod::Key;
  with_key.key_id = "no-such-key";
  // Input checking only asks that a key id is given. That the key exists is enforced by the
  // database, so the error is SQLite's own kind.
  EXPECT_TRUE(create_host(guard(), vault(), with_key).error().is<errors::Sqlite>());
  // The one row is "db-1" from above.
  EXPECT_EQ(count("SELECT count(*) FROM hosts"), 1);
}

TEST_F(Hosts, UpdateKeepsRemovesOrReplacesSecrets) {
  HostInput input = input_for("web");
  // The spaces belong to the password: unlike a user name, it is not trimmed.
  input.password = SecretString(" s3cret ");
  input.env = env_of({{"PATH", "/opt/bin"}, {"MODE", "x"}});
  Host host = create(input);
  EXPECT_TRUE(host.has_password);
  EXPECT_TRUE(host.has_env);

  // Exactly as typed, sealed under the host's own id.
  auto password = load_host_password(guard(), vault(), host.id);
  ASSERT_TRUE(password.ok() && password->has_value());
  EXPECT_EQ((*password)->view(), " s3cret ");
  // Opens the stored column directly, to compare the exact JSON and not just the variables read
  // from it.
  auto env_text = open_secret_text(vault(), SecretColumn::HostEnv, host.id, column("env_enc", host.id));
  ASSERT_TRUE(env_text.ok()) << outcome(env_text);
  EXPECT_EQ(env_text->view(), R"([{"name":"PATH","value":"/opt/bin"},{"name":"MODE","value":"x"}])");

  struct Step {
    const char* what;
    std::optional<SecretString> password;
    std::optional<std::vector<EnvVar>> env;
    bool has_password, has_env;
    std::string password_text, env_text;
  } steps[] = {
      {"absent keeps", std::nullopt, std::nullopt, true, true, " s3cret ", "PATH=/opt/bin;MODE=x;"},
      {"text replaces", SecretString("new"), env_of({{"A", "1"}}), true, true, "new", "A=1;"},
      {"blank names remove", std::nullopt, env_of({{" ", "1"}, {"", "x"}}), true, false, "new", ""},
      {"empty removes", SecretString(""), std::vector<EnvVar>{}, false, false, "", ""},
  };
  // The steps share one host, so each starts from what the one before left. The third gives no
  // password and still finds "new" from the second, while its blank names leave no variable and so
  // remove the environment.
  for (auto& step : steps) {
    SCOPED_TRACE(step.what);
    HostInput change = input_for("web");
    change.password = step.password;
    change.env = std::move(step.env);
    auto updated = update_host(guard(), vault(), host.id, std::move(change));
    ASSERT_TRUE(updated.ok()) << outcome(updated);
    EXPECT_EQ(updated->has_password, step.has_password);
    EXPECT_EQ(updated->has_env, step.has_env);
    auto pw = load_host_password(guard(), vault(), host.id);
    ASSERT_TRUE(pw.ok());
    // "" stands for no stored password, which is what the last step expects after an empty one was
    // given.
    EXPECT_EQ(pw->has_value() ? std::string((*pw)->view()) : "", step.password_text);
    auto env = load_host_env(guard(), vault(), host.id);
    ASSERT_TRUE(env.ok());
    EXPECT_EQ(names_and_values(*env), step.env_text);
  }

  // A failing seal rolls back the row's other changes too.
  HostInput renamed = input_for("renamed");
  renamed.env = env_of({{"B", "2"}});
  // The new environment has to be sealed, which the locked vault refuses, so the new label must
  // not stay either.
  EXPECT_EQ(outcome(update_host(guard(), locked_, host.id, renamed)), "Locked");
  EXPECT_EQ(get(host.id).label, "web");
  // The last step had removed the environment; a true here would mean that part of the failed
  // update was kept.
  EXPECT_FALSE(get(host.id).has_env);

  const std::string missing = "NotFound { kind: \"host\", query: \"nope\" }";
  EXPECT_EQ(outcome(update_host(guard(), vault(), "nope", input_for("x"))), missing);
  EXPECT_EQ(outcome(delete_host(guard(), "nope")), missing);
  // A host that doesn't exist is an error, unlike an existing host without variables, which gives
  // an empty list.
  EXPECT_EQ(outcome(load_host_env(guard(), vault(), "nope")), missing);
  EXPECT_EQ(count("SELECT count(*) FROM hosts"), 1);
}

TEST_F(Hosts, SealedValuesOpenOnlyUnderTheirOwnRowAndColumn) {
  HostInput input = input_for("a");
  input.password = SecretString("pw-a");
  input.env = env_of({{"A", "1"}});
  Host a = create(input);
  Host b = create(input_for("b"));

  // The bytes are unchanged and the column is right; only the row differs. The sealed value is
  // bound to the host's id, so it doesn't open here.
  set_column("password_enc", b.id, column("password_enc", a.id));
  EXPECT_EQ(outcome(load_host_password(guard(), vault(), b.id)), "Corrupt(\"the host's password\")");
  // The password's sealed value in the environment column of its own row.
  set_column("env_enc", a.id, column("password_enc", a.id));
  EXPECT_EQ(outcome(load_host_env(guard(), vault(), a.id)), "Corrupt(\"the host's environment variables\")");
}

TEST_F(Hosts, EnvironmentReadsOlderFormsAndRefusesDamagedOnes) {
  Host host = create(input_for("a"));
  auto none = load_host_env(guard(), locked_, host.id);  // nothing stored: no vault needed
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  store_env_text(host.id, R"( [ ["NAME", "value"] ] )");
  auto pair = load_host_env(guard(), vault(), host.id);
  ASSERT_TRUE(pair.ok()) << outcome(pair);
  EXPECT_EQ(names_and_values(*pair), "NAME=value;");
  // The same call passed before with this vault because nothing was stored; now there is something
  // to open.
  EXPECT_EQ(outcome(load_host_env(guard(), locked_, host.id)), "Locked");

  // This one unseals, but an object without a value is refused by the parser, and that too is
  // reported as corrupt.
  store_env_text(host.id, R"([{"name":"A"}])");
  EXPECT_EQ(outcome(load_host_env(guard(), vault(), host.id)), "Corrupt(\"the host's environment variables\")");
}

TEST_F(Hosts, MoveIsAllOrNothing) {
  auto group = create_group(guard(), "prod", std::nullopt);
  ASSERT_TRUE(group.ok());
  Host a = create(input_for("a"));
  Host b = create(input_for("b"));

  // a comes before the missing id, so a move that worked host by host without undoing would leave
  // it in the group. The count of 0 below rules that out.
  EXPECT_EQ(outcome(move_hosts(guard(), {a.id, "nope", b.id}, group->id)),
            "NotFound { kind: \"host\", query: \"nope\" }");
  EXPECT_EQ(outcome(move_hosts(guard(), {a.id}, std::string("no-group"))),
            "NotFound { kind: \"group\", query: \"no-group\" }");
  EXPECT_EQ(count("SELECT count(*) FROM hosts WHERE group_id IS NOT NULL"), 0);
  // An empty list is no error.
  EXPECT_EQ(outcome(move_hosts(guard(), {}, group->id)), "ok");

  ASSERT_EQ(outcome(move_hosts(guard(), {a.id, b.id}, group->id)), "ok");
  EXPECT_EQ(get(b.id).group_id, group->id);
  // No group means the top level, and only the named host goes there; a stays in the group.
  ASSERT_EQ(outcome(move_hosts(guard(), {b.id}, std::nullopt)), "ok");
  EXPECT_EQ(get(b.id).group_id, std::nullopt);
  EXPECT_EQ(get(a.id).group_id, group->id);
}

TEST_F(Hosts, DuplicateCopiesFieldsAndResealsSecrets) {
  Host jump = create(input_for("jump"));
  HostInput input = input_for("web");
  input.tags = {"prod", "eu"};
  input.color = "teal";
  input.jump_host_id = jump.id;
  input.password = SecretString("pw");
  input.env = env_of({{"A", "1"}});
  Host web = create(input);
  // Gives the original a connection time, so its absence from the copy below shows that it was
  // left out.
  ASSERT_EQ(outcome(record_last_connected(guard(), web.id)), "ok");

  auto copy = duplicate_host(guard(), vault(), web.id);
  ASSERT_TRUE(copy.ok()) << outcome(copy);
  EXPECT_EQ(copy->label, "web copy");
  EXPECT_NE(copy->id, web.id);
  EXPECT_EQ(copy->tags, (std::vector<std::string>{"eu", "prod"}));
  EXPECT_EQ(copy->address, web.address);
  EXPECT_EQ(copy->color, "teal");
  EXPECT_EQ(copy->jump_host_id, jump.id);
  EXPECT_EQ(copy->last_connected_at, std::nullopt);
  EXPECT_GE(copy->created_at, web.created_at);
  // The sealed bytes can't simply be copied, since they open only under the original's id. They
  // are opened and sealed again for the copy, which the two reads below confirm.
  EXPECT_NE(column("password_enc", copy->id), column("password_enc", web.id));
  EXPECT_EQ((*load_host_password(guard(), vault(), copy->id))->view(), "pw");
  EXPECT_EQ(names_and_values(*load_host_env(guard(), vault(), copy->id)), "A=1;");

  // Copying the secrets means opening them first, so a locked vault stops the duplicate.
  EXPECT_EQ(outcome(duplicate_host(guard(), locked_, web.id)), "Locked");
}

TEST_F(Hosts, LastConnectionAndTypedPasswordForDeletedOrLockedHosts) {
  Host host = create(input_for("a"));
  ASSERT_EQ(outcome(record_last_connected(guard(), host.id)), "ok");
  Host after = get(host.id);
  ASSERT_TRUE(after.last_connected_at.has_value());
  // A connection is not an edit, so the update time stays.
  EXPECT_EQ(after.updated_at, host.updated_at);

  EXPECT_EQ(outcome(save_host_password(guard(), locked_, host.id, SecretString("pw"))), "Locked");
  // The refused save left no password behind.
  EXPECT_FALSE(get(host.id).has_password);
  ASSERT_EQ(outcome(save_host_password(guard(), vault(), host.id, SecretString("pw"))), "ok");
  EXPECT_EQ((*load_host_password(guard(), vault(), host.id))->view(), "pw");

  ASSERT_EQ(outcome(delete_host(guard(), host.id)), "ok");
  // Both calls accept a host that has been deleted meanwhile and write nothing, so a session that
  // outlives its host gets no error. delete_host and update_host report such an id as not found.
  EXPECT_EQ(outcome(record_last_connected(guard(), host.id)), "ok");
  EXPECT_EQ(outcome(save_host_password(guard(), vault(), host.id, SecretString("pw"))), "ok");
  EXPECT_EQ(count("SELECT count(*) FROM hosts"), 0);
}

TEST_F(Hosts, DeletingAJumpHostLeavesItsUsersDirect) {
  Host jump = create(input_for("jump"));
  HostInput input = input_for("web");
  input.jump_host_id = jump.id;
  input.tags = {"t"};
  Host web = create(input);
  ASSERT_EQ(outcome(delete_host(guard(), jump.id)), "ok");
  // Deleting a jump host is allowed while others use it; their link is cleared instead of blocking
  // the delete.
  EXPECT_EQ(get(web.id).jump_host_id, std::nullopt);
  ASSERT_EQ(outcome(delete_host(guard(), web.id)), "ok");
  // The tag rows go with their host.
  EXPECT_EQ(count("SELECT count(*) FROM host_tags"), 0);
}

// Fixes the exact bytes: key order, number form and escapes, with non-ASCII text left as it is. Of
// the secrets only the hasPassword and hasEnv flags are written.
TEST(HostJson, GoldenBytes) {
  Host host;
  host.id = "0190a5b2-7c3d-7e4f-8a9b-0c1d2e3f4a5b";
  host.group_id = "g-1";
  host.label = "Web \"one\"";
  host.address = "web-1.example.com";
  host.port = 2222;
  host.username = "deploy";
  host.auth_method = AuthMethod::Key;
  host.has_password = false;
  host.key_id = "k-1";
  host.jump_host_id = std::nullopt;
  host.startup_command = "tmux";
  host.has_env = true;
  host.keepalive_secs = 30;
  host.color = "teal";
  host.notes = "line1\nline2\\";
  host.tags = {"db", "\xC3\xA9u"};
  host.record_log = true;
  // Negative on purpose: the time is signed and must be written with its minus sign.
  host.last_connected_at = -5;
  host.created_at = 1700000000000;
  host.updated_at = 1700000000001;
  EXPECT_EQ(json_of(host),
            "{\"id\":\"0190a5b2-7c3d-7e4f-8a9b-0c1d2e3f4a5b\",\"groupId\":\"g-1\","
            "\"label\":\"Web \\\"one\\\"\",\"address\":\"web-1.example.com\",\"port\":2222,"
            "\"username\":\"deploy\",\"authMethod\":\"key\",\"hasPassword\":false,"
            "\"keyId\":\"k-1\",\"jumpHostId\":null,\"startupCommand\":\"tmux\",\"hasEnv\":true,"
            "\"keepaliveSecs\":30,\"color\":\"teal\",\"notes\":\"line1\\nline2\\\\\","
            "\"tags\":[\"db\",\"\xC3\xA9u\"],\"recordLog\":true,\"lastConnectedAt\":-5,"
            "\"createdAt\":1700000000000,\"updatedAt\":1700000000001}");

  // A default host has none of its optional fields set; the keys must still be there, with null.
  host = Host{};
  host.id = "x";
  const std::string bare = json_of(host);
  for (const char* key : {"\"groupId\":null", "\"keyId\":null", "\"jumpHostId\":null", "\"lastConnectedAt\":null"}) {
    EXPECT_NE(bare.find(key), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace zevrol
