import { describe, expect, it } from "vitest";
import { group, host } from "./fixtures";
import { buildHostTree, canMoveGroupTo, groupPathOf, groupPaths, naturalCompare, searchHosts, type TreeRow } from "./tree";

const rowText = (row: TreeRow) =>
  row.kind === "group"
    ? `${"  ".repeat(row.depth)}[${row.open ? "-" : "+"}] ${row.group.name} (${row.hosts})`
    : row.kind === "host"
      ? `${"  ".repeat(row.depth)}${row.host.label}`
      : `${"  ".repeat(row.depth)}(empty)`;

describe("naturalCompare", () => {
  it("orders numbers by value and ignores case", () => {
    expect(["web10", "web2", "Web1"].sort(naturalCompare)).toEqual(["Web1", "web2", "web10"]);
    expect(naturalCompare("Web", "web")).toBe(0);
  });
});

describe("buildHostTree", () => {
  // prod ⊃ eu ⊃ (db1, db10, db2); prod ⊃ lonely (empty); staging (closed) ⊃ old ⊃ s1
  const groups = [
    group("s", null, "staging"),
    group("p", null, "prod"),
    group("eu", "p", "eu"),
    group("lonely", "p", "lonely"),
    group("old", "s", "old"),
  ];
  const hosts = [
    host("db10", { groupId: "eu" }),
    host("db2", { groupId: "eu" }),
    host("db1", { groupId: "eu" }),
    host("s1", { groupId: "old" }),
    host("Alpha"),
    host("orphan", { groupId: "gone" }),
  ];

  it("puts groups before hosts at every level, with placeholders and total counts", () => {
    const rows = buildHostTree(hosts, groups, new Set(["s"])).map(rowText);
    expect(rows).toEqual([
      "[-] prod (3)",
      "  [-] eu (3)",
      "    db1",
      "    db2",
      "    db10",
      "  [-] lonely (0)",
      "    (empty)",
      "[+] staging (1)",
      "Alpha",
      "orphan",
    ]);
  });

  it("keeps the list's order for labels that compare equal", () => {
    const rows = buildHostTree([host("b", { label: "web" }), host("a", { label: "Web" })], [], new Set());
    expect(rows.map((r) => r.id)).toEqual(["b", "a"]);
  });
});

describe("group paths and moves", () => {
  const groups = [group("a", null, "A"), group("b", "a", "B"), group("c", "b", "C"), group("d", null, "D")];

  it("lists every group depth first, leaving out a group with everything inside it", () => {
    expect(groupPaths(groups).map((g) => g.path)).toEqual(["A", "A / B", "A / B / C", "D"]);
    expect(groupPaths(groups, "b").map((g) => g.path)).toEqual(["A", "D"]);
    expect(groupPathOf(groups, "c")).toBe("A / B / C");
    expect(groupPathOf(groups, null)).toBe("");
    expect(groupPathOf(groups, "nope")).toBe("");
  });

  it.each([
    ["a", null, true],
    ["a", "a", false],
    ["a", "c", false],
    ["c", "a", true],
    ["b", "d", true],
    ["b", "unknown", true],
  ])("moving %s into %s: %s", (id, parent, want) => {
    expect(canMoveGroupTo(groups, id, parent)).toBe(want);
  });
});

describe("searchHosts", () => {
  const groups = [group("p", null, "Production"), group("eu", "p", "Frankfurt")];
  const hosts = [
    host("web1", { groupId: "eu", tags: ["Nginx"] }),
    host("db1", { notes: "primary postgres", tags: [] }),
    host("mail", { username: "postmaster", tags: ["smtp", "old"] }),
  ];
  const ids = (query: string) => searchHosts(hosts, groups, query).map((h) => h.id);

  it.each([
    ["", ["web1", "db1", "mail"]],
    ["#", ["web1", "mail"]],
    ["#ngi", ["web1"]],
    ["#inx", []],
    ["production", ["web1"]],
    ["post", ["db1", "mail"]],
    ["postgres PRIMARY", ["db1"]],
    ["post old", ["mail"]],
    ["web1.example", ["web1"]],
    ["zzz", []],
  ])("%j keeps %j", (query, want) => {
    expect(ids(query)).toEqual(want);
  });

  it("survives a parent loop among the groups", () => {
    const loop = [group("x", "y", "X"), group("y", "x", "Y")];
    expect(searchHosts([host("h", { groupId: "x" })], loop, "x").map((h) => h.id)).toEqual(["h"]);
  });
});
