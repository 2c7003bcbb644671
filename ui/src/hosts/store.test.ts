import { beforeEach, describe, expect, it } from "vitest";
import { setBridge, type HostsList } from "../api";
import { FakeBridge, Rejection } from "../api/fake";
import { useToastStore } from "../stores";
import { group, host } from "./fixtures";
import { useHostsStore } from "./store";

let bridge: FakeBridge;
let stored: HostsList;
beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
  stored = {
    hosts: [host("a", { groupId: "g1" }), host("b"), host("c", { groupId: "g2" })],
    groups: [group("g1", null, "Web"), group("g2", null, "Db")],
  };
  bridge.on("hosts_list", () => stored);
});

const hosts = () => useHostsStore.getState();
const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description ?? ""]);
const groupsOf = () => Object.fromEntries(hosts().hosts.map((h) => [h.id, h.groupId]));

describe("HostsStore loading", () => {
  it("never shows the loading state on a reload of a ready store, and keeps its lists on failure", async () => {
    await hosts().load();
    const seen: string[] = [];
    const stop = useHostsStore.subscribe((s) => seen.push(s.status));
    bridge.reject("hosts_list", { code: "storage", message: "Database error: disk I/O error" });
    await hosts().load();
    stop();
    expect(seen).toEqual(["error"]);
    expect(hosts()).toMatchObject({ status: "error", error: "Database error: disk I/O error" });
    expect(hosts().hosts).toHaveLength(3);
  });

  it("shows no lists that were asked for before a lock and answered after it", async () => {
    let answer: (list: HostsList) => void = () => {};
    bridge.on("hosts_list", () => new Promise<HostsList>((resolve) => (answer = resolve)));
    const loading = hosts().load();
    hosts().reset();
    answer(stored);
    await loading;
    expect(hosts()).toMatchObject({ status: "idle", hosts: [], groups: [] });
    bridge.on("hosts_list", () => stored);
    await hosts().load();
    expect(hosts()).toMatchObject({ status: "ready" });
    expect(hosts().hosts).toHaveLength(3);
  });

  it("keeps closed groups over a lock and the next load", async () => {
    await hosts().load();
    hosts().toggleGroup("g1");
    hosts().toggleGroup("g2", false);
    hosts().toggleGroup("g2", false);
    hosts().reset();
    expect(hosts()).toMatchObject({ status: "idle", hosts: [], groups: [] });
    await hosts().load();
    expect([...hosts().collapsed].sort()).toEqual(["g1", "g2"]);
    hosts().toggleGroup("g1", true);
    expect([...hosts().collapsed]).toEqual(["g2"]);
  });
});

describe("HostsStore.move", () => {
  beforeEach(async () => {
    await hosts().load();
    bridge.calls.length = 0;
  });

  it("shows the move at once, sends only hosts that change group, and does not reload", async () => {
    let answer: (v: null) => void = () => {};
    bridge.on("hosts_move", () => new Promise((resolve) => (answer = resolve)));
    const done = hosts().move(["a", "b", "c"], "g1");
    expect(groupsOf()).toEqual({ a: "g1", b: "g1", c: "g1" });
    expect(bridge.callsOf("hosts_move")[0]?.args).toEqual({ ids: ["b", "c"], groupId: "g1" });
    answer(null);
    await done;
    expect(toasts()).toEqual([["info", "Moved 2 hosts to Web", ""]]);
    expect(bridge.commands()).toEqual(["hosts_move"]);
  });

  it.each([
    ["the top level", null, "Moved 1 host to Top level"],
    ["a group the store does not hold", "gone", "Moved 1 host to Top level"],
  ])("names %s as Top level", async (_name, target, title) => {
    bridge.on("hosts_move", null);
    await hosts().move(["a"], target);
    expect(toasts()).toEqual([["info", title, ""]]);
  });

  it("sends nothing when every host is in the target already", async () => {
    await hosts().move(["a"], "g1");
    await hosts().move(["b"], null);
    expect(bridge.calls).toEqual([]);
    expect(toasts()).toEqual([]);
  });

  it("puts the snapshot back when refused, also over a reload that finished in between", async () => {
    let refuse: (v: unknown) => void = () => {};
    bridge.on("hosts_move", () => new Promise((resolve) => (refuse = resolve)));
    const done = hosts().move(["b"], "g2");
    stored = { ...stored, hosts: stored.hosts.map((h) => (h.id === "b" ? { ...h, label: "renamed" } : h)) };
    await hosts().load();
    refuse(new Rejection({ code: "not_found", message: 'Group "g2" not found. It may have been deleted; reload the list.' }));
    await done;
    expect(groupsOf()).toEqual({ a: "g1", b: null, c: "g2" });
    expect(hosts().hosts.find((h) => h.id === "b")?.label).toBe("b");
    expect(toasts()).toEqual([
      ["error", "Moving failed", 'Group "g2" not found. It may have been deleted; reload the list.'],
    ]);
  });
});

describe("HostsStore group and host changes", () => {
  beforeEach(async () => {
    await hosts().load();
    bridge.calls.length = 0;
    for (const name of ["groups_create", "groups_rename", "groups_move", "groups_delete", "hosts_duplicate", "hosts_delete"])
      bridge.on(name, null);
  });

  it.each([
    ["a rename in place", "g1", null, ["groups_rename", "hosts_list"]],
    ["a rename and a move", "g1", "g2", ["groups_rename", "groups_move", "hosts_list"]],
    ["a new group", null, "g2", ["groups_create", "hosts_list"]],
  ])("saveGroup: %s", async (_name, id, parent, commands) => {
    hosts().toggleGroup("g2", false);
    await hosts().saveGroup(id, "Name", parent);
    expect(bridge.commands()).toEqual(commands);
    // The new or moved group is seen: its parent is open.
    expect(hosts().collapsed.has("g2")).toBe(parent !== "g2");
  });

  it("saveGroup passes a refusal on and stops there", async () => {
    bridge.reject("groups_rename", { code: "invalid", message: "Enter a name for the group." });
    await expect(hosts().saveGroup("g1", " ", "g2")).rejects.toMatchObject({ message: "Enter a name for the group." });
    expect(bridge.commands()).toEqual(["groups_rename"]);
  });

  it("moveGroup does nothing for its own parent or itself", async () => {
    await hosts().moveGroup("g1", null);
    await hosts().moveGroup("g1", "g1");
    expect(bridge.calls).toEqual([]);
    await hosts().moveGroup("g1", "g2");
    expect(bridge.commands()).toEqual(["groups_move", "hosts_list"]);
  });

  it.each([
    ["duplicate", "hosts_duplicate", () => hosts().duplicate("a"), "The host was not saved"],
    ["remove", "hosts_delete", () => hosts().remove("a"), "The host was not deleted"],
    ["removeGroup", "groups_delete", () => hosts().removeGroup("g1"), "The group was not saved"],
    ["moveGroup", "groups_move", () => hosts().moveGroup("g1", "g2"), "Moving failed"],
  ])("%s reports a failure as a toast and does not reload", async (_name, command, run, title) => {
    bridge.reject(command, { code: "storage", message: "Database error: locked" });
    await run();
    expect(toasts()).toEqual([["error", title, "Database error: locked"]]);
    expect(bridge.commands()).toEqual([command]);
  });

  it("remove answers whether the host was deleted", async () => {
    expect(await hosts().remove("a")).toBe(true);
    bridge.reject("hosts_delete", { code: "not_found", message: "gone" });
    expect(await hosts().remove("a")).toBe(false);
  });
});
