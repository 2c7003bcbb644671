/*
 * Runs the host group functions against a test store: create, rename, list, move and delete, then
 * the JSON form. Results are compared through the text that outcome() gives, and parent_of or an
 * SQL count then shows what the rows really hold. Raw SQL prepares what the functions would not
 * leave behind, such as a loop of parents or a marked update time.
 */
#include <gtest/gtest.h>

#include "store/host_groups.hpp"
#include "support/local_data.hpp"

namespace zevrol {
namespace {

using test::outcome;

const std::string kCycle = "Invalid(\"A group can't be moved into itself or into a group it contains.\")";

class HostGroups : public test::StoreTest {
 protected:
  // A failed create is recorded without stopping the test, and the empty id keeps the error from
  // being read as a group.
  std::string make(const std::string& name, const std::optional<std::string>& parent = {}) {
    auto group = create_group(guard(), name, parent);
    EXPECT_TRUE(group.ok()) << outcome(group);
    return group.ok() ? group->id : std::string();
  }
  // No value means the top level, but also a failed read; the latter has already failed the test.
  std::optional<std::string> parent_of(const std::string& id) {
    auto group = get_group(guard(), id);
    EXPECT_TRUE(group.ok()) << outcome(group);
    return group.ok() ? group->parent_id : std::nullopt;
  }
};

TEST_F(HostGroups, CreateTrimsAndRefusesBlankOrMissingParent) {
  // \xE2\x80\x83 is U+2003, the em space, so trimming has to know Unicode white space and not just
  // ASCII.
  auto made = create_group(guard(), " \xE2\x80\x83Prod\t", std::nullopt);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made->name, "Prod");
  EXPECT_EQ(made->parent_id, std::nullopt);
  EXPECT_EQ(made->id.size(), 36u);

  EXPECT_EQ(outcome(create_group(guard(), " \n", std::nullopt)), "Invalid(\"Enter a name for the group.\")");
  EXPECT_EQ(outcome(create_group(guard(), "x", std::string("nope"))), "NotFound { kind: \"group\", query: \"nope\" }");
  // The one row is "Prod": neither refused create left anything behind.
  EXPECT_EQ(count("SELECT count(*) FROM host_groups"), 1);

  EXPECT_EQ(outcome(rename_group(guard(), made->id, "  ")), "Invalid(\"Enter a name for the group.\")");
  EXPECT_EQ(outcome(rename_group(guard(), "nope", "x")), "NotFound { kind: \"group\", query: \"nope\" }");
  auto renamed = rename_group(guard(), made->id, " Live ");
  ASSERT_TRUE(renamed.ok());
  EXPECT_EQ(renamed->name, "Live");
}

TEST_F(HostGroups, ListOrdersByNameIgnoringCaseThenId) {
  // Made in an order that differs from the expected one, so a list in creation order would fail.
  std::string b = make("beta");
  std::string a1 = make("alpha");
  std::string a2 = make("Alpha");
  auto list = list_groups(guard());
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 3u);
  // "alpha" and "Alpha" are equal without case, so the id decides, and which id is smaller isn't
  // fixed beforehand.
  EXPECT_EQ((*list)[0].id, std::min(a1, a2));
  EXPECT_EQ((*list)[1].id, std::max(a1, a2));
  EXPECT_EQ((*list)[2].id, b);
}

TEST_F(HostGroups, MoveRefusesItselfAndDescendants) {
  std::string root = make("root");
  std::string child = make("child", root);
  std::string grandchild = make("grandchild", child);
  std::string sibling = make("sibling");

  // The target is the group itself, then one level below it, then two, so the check has to follow
  // parents all the way up.
  for (const auto& target : {root, child, grandchild}) {
    EXPECT_EQ(outcome(move_group(guard(), root, target)), kCycle);
  }
  EXPECT_EQ(parent_of(root), std::nullopt);
  // With both ids missing, the error names the group to be moved, not the target.
  EXPECT_EQ(outcome(move_group(guard(), "nope", std::string("also-nope"))),
            "NotFound { kind: \"group\", query: \"nope\" }");
  EXPECT_EQ(outcome(move_group(guard(), root, std::string("nope"))), "NotFound { kind: \"group\", query: \"nope\" }");

  // Gives sibling > root > child > grandchild. The next move lifts grandchild from child to root,
  // which is fine because root lies above it, not below.
  EXPECT_EQ(outcome(move_group(guard(), root, sibling)), "ok");
  EXPECT_EQ(parent_of(root), sibling);
  EXPECT_EQ(outcome(move_group(guard(), grandchild, root)), "ok");  // under an ancestor
  EXPECT_EQ(parent_of(grandchild), root);
  auto top = move_group(guard(), root, std::nullopt);
  ASSERT_TRUE(top.ok());
  EXPECT_EQ(top->parent_id, std::nullopt);
}

TEST_F(HostGroups, MoveEndsOnParentLinksEditedIntoALoop) {
  std::string x = make("x");
  std::string y = make("y", x);
  std::string g = make("g");
  // Now x is under y and y under x. move_group refuses to make such a loop, so it has to be
  // written directly.
  sql("UPDATE host_groups SET parent_id = '" + y + "' WHERE id = '" + x + "'");

  // g is outside the loop, so walking up from x meets neither g nor a top level; the walk needs an
  // end of its own.
  EXPECT_EQ(outcome(move_group(guard(), g, x)),
            "Invalid(\"The groups above the chosen parent form a loop. Move one of them to the "
            "top level first.\")");
  EXPECT_EQ(parent_of(g), std::nullopt);
  // A group inside the loop still meets itself first, and the way out works.
  EXPECT_EQ(outcome(move_group(guard(), x, y)), kCycle);
  EXPECT_EQ(outcome(move_group(guard(), x, std::nullopt)), "ok");
  // With x at the top level the same move of g that failed before has an end to reach.
  EXPECT_EQ(outcome(move_group(guard(), g, x)), "ok");
}

TEST_F(HostGroups, DeleteMovesHostsAndChildrenUpAndKeepsTheirTimes) {
  std::string top = make("top");
  std::string doomed = make("doomed", top);
  std::string c1 = make("c1", doomed);
  std::string c2 = make("c2", doomed);
  std::string gc = make("gc", c1);
  insert_host_row("h1");
  insert_host_row("h2");
  // Without a WHERE both hosts land in the doomed group. The time 7 is a marker: a row stamped
  // with the current time would no longer match the counts below.
  sql("UPDATE hosts SET group_id = '" + doomed + "', updated_at = 7");
  sql("UPDATE host_groups SET updated_at = 7 WHERE id IN ('" + c1 + "', '" + c2 + "')");

  ASSERT_EQ(outcome(delete_group(guard(), doomed)), "ok");
  EXPECT_EQ(outcome(get_group(guard(), doomed)), "NotFound { kind: \"group\", query: \"" + doomed + "\" }");
  EXPECT_EQ(parent_of(c1), top);
  EXPECT_EQ(parent_of(c2), top);
  // Only direct children change parent; gc stays where it was, under c1.
  EXPECT_EQ(parent_of(gc), c1);
  EXPECT_EQ(count("SELECT count(*) FROM hosts WHERE group_id = '" + top + "' AND updated_at = 7"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM host_groups WHERE updated_at = 7"), 2);

  // At the top level the children and hosts go to the top level.
  ASSERT_EQ(outcome(delete_group(guard(), top)), "ok");
  EXPECT_EQ(parent_of(c1), std::nullopt);
  EXPECT_EQ(count("SELECT count(*) FROM hosts WHERE group_id IS NULL"), 2);
  EXPECT_EQ(outcome(delete_group(guard(), top)), "NotFound { kind: \"group\", query: \"" + top + "\" }");
}

// The full text is compared, so the key order, the written null and the escapes are all fixed by
// it.
TEST(HostGroupJson, KeysInOrderWithNullAtTopLevel) {
  std::string out;
  serialize_group({"g1", std::nullopt, "Pro\"d"}, out);
  EXPECT_EQ(out, R"({"id":"g1","parentId":null,"name":"Pro\"d"})");
  out.clear();
  serialize_group({"g2", "g1", "a\nb"}, out);
  EXPECT_EQ(out, R"({"id":"g2","parentId":"g1","name":"a\nb"})");
}

}  // namespace
}  // namespace zevrol
