import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { setBridge, type HostsList } from "../../api";
import { FakeBridge } from "../../api/fake";
import { DialogHost } from "../../app/DialogHost";
import { MainLayout } from "../../app/MainLayout";
import { useSessionsStore, useSettingsStore, useTabsStore, useUiStore } from "../../stores";
import { group, host } from "../fixtures";
import { useHostsStore } from "../store";
import { Sidebar } from "./Sidebar";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
});

// prod ⊃ eu ⊃ (db1, db2); prod ⊃ lonely (empty); top level: mail, web
const stored: HostsList = {
  groups: [group("prod", null, "Production"), group("eu", "prod", "Europe"), group("lonely", "prod", "Lonely")],
  hosts: [
    host("db1", { groupId: "eu", tags: ["sql"] }),
    host("db2", { groupId: "eu", address: "192.0.2.20" }),
    host("mail"),
    host("web", { username: "deploy" }),
  ],
};

function show(list: HostsList = stored) {
  act(() => useHostsStore.setState({ status: "ready", hosts: list.hosts, groups: list.groups }));
  return render(
    <>
      <Sidebar />
      <DialogHost />
    </>,
  );
}

const box = () => screen.getByRole("textbox", { name: "Search hosts or quick connect" }) as HTMLInputElement;
const type = (text: string) => fireEvent.change(box(), { target: { value: text } });
const tree = () => screen.getByRole("tree", { name: "Hosts and groups" });
const rowNames = () => within(tree()).queryAllByRole("treeitem").map((r) => r.getAttribute("aria-label"));
const row = (name: string) => within(tree()).getByRole("treeitem", { name });
const focusedRow = () => document.activeElement?.getAttribute("data-row");
const sessions = () => Object.values(useSessionsStore.getState().sessions);
// As a pointer does it: the press focuses the row before the click arrives.
function press(name: string, keys: { shiftKey?: boolean; ctrlKey?: boolean } = {}) {
  const el = row(name);
  fireEvent.mouseDown(el, keys);
  fireEvent.focus(el);
  fireEvent.mouseUp(el, keys);
  fireEvent.click(el, keys);
}

describe("the search box", () => {
  it.each([
    ["a word that matches nothing", stored, "zzz", "", { quick: null, text: "No host matches “zzz”.", rows: null }],
    ["a word in a group's name", stored, " europe ", "", { quick: null, text: null, rows: ["db1", "db2"] }],
    ["an address with a user, no match", stored, "root@192.0.2.20", "", { quick: "Connect to root@192.0.2.20", text: null, rows: null }],
    ["an address with the default user", stored, "192.0.2.20", "ops", { quick: "Connect to ops@192.0.2.20", text: null, rows: ["db2"] }],
    ["an address with nothing stored", { hosts: [], groups: [] }, "root@192.0.2.7", "", { quick: "Connect to root@192.0.2.7", text: null, rows: null }],
  ])("%s", (_name, list, query, defaultUser, want) => {
    act(() => useSettingsStore.setState({ defaultUser }));
    show(list);
    type(query);
    const quick = screen.queryByRole("button", { name: /^Connect to / });
    expect(quick?.textContent?.replace("Quick connect. Nothing is saved.", "") ?? null).toBe(want.quick);
    expect(screen.queryByText(/No host matches/)?.textContent ?? null).toBe(want.text);
    expect(screen.queryByText("No hosts yet")).toBeNull();
    expect(screen.queryByRole("tree") ? rowNames() : null).toEqual(want.rows);
  });

  it("Enter prefers quick connect over the first result, and otherwise opens the first result", () => {
    show();
    type("root@192.0.2.20");
    fireEvent.keyDown(box(), { key: "Enter" });
    expect(sessions().map((s) => [s.target, s.title])).toEqual([
      [{ kind: "quick", username: "root", address: "192.0.2.20", port: 22 }, "root@192.0.2.20"],
    ]);
    expect(box().value).toBe("");
    type("deploy");
    fireEvent.keyDown(box(), { key: "Enter" });
    expect(sessions().map((s) => s.target)).toContainEqual({ kind: "host", hostId: "web" });
    expect(box().value).toBe("");
    type("web");
    fireEvent.keyDown(box(), { key: "Escape" });
    expect(box().value).toBe("");
  });

  it("shows the empty state with nothing stored", () => {
    show({ hosts: [], groups: [] });
    expect(screen.getByText("No hosts yet")).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: "Add host" }).find((b) => b.textContent === "Add host")!);
    expect(useUiStore.getState().dialog).toEqual({ kind: "host", id: null });
  });

  it("takes the focus with its text selected when asked to", () => {
    show();
    type("mail");
    act(() => useUiStore.getState().focusSearch());
    expect(document.activeElement).toBe(box());
    expect([box().selectionStart, box().selectionEnd]).toEqual([0, 4]);
  });
});

describe("hiding the sidebar", () => {
  it("hides and shows it again from the tab bar, and a search asked for meanwhile takes the focus then", () => {
    bridge.on("settings_set", null);
    act(() => useHostsStore.setState({ status: "ready", hosts: stored.hosts, groups: stored.groups }));
    render(<MainLayout />);
    fireEvent.click(screen.getByRole("button", { name: "Hide the sidebar" }));
    expect(bridge.callsOf("settings_set").map((c) => c.args)).toEqual([{ key: "sidebarHidden", value: "true" }]);
    expect(screen.queryByRole("textbox", { name: "Search hosts or quick connect" })).toBeNull();
    act(() => useUiStore.getState().focusSearch());
    fireEvent.click(screen.getByRole("button", { name: "Show the sidebar" }));
    expect(document.activeElement).toBe(box());
  });
});

describe("the page links", () => {
  it("open their page and mark the one shown", () => {
    show();
    const current = () =>
      within(screen.getByRole("navigation", { name: "Main navigation" }))
        .getAllByRole("button")
        .filter((b) => b.getAttribute("aria-current") === "page")
        .map((b) => b.textContent);
    expect(current()).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Keychain" }));
    expect(current()).toEqual(["Keychain"]);
    act(() => useTabsStore.getState().openHost(stored.hosts[0]!));
    expect(current()).toEqual([]);
  });
});

describe("the tree's keys", () => {
  it("moves through the visible rows, skipping placeholders, and opens and closes groups", () => {
    show();
    expect(rowNames()).toEqual(["Production", "Europe", "db1", "db2", "Lonely", "mail", "web"]);
    fireEvent.keyDown(box(), { key: "ArrowDown" });
    expect(focusedRow()).toBe("prod");
    fireEvent.keyDown(row("Production"), { key: "ArrowUp" });
    expect(focusedRow()).toBe("prod");
    fireEvent.keyDown(row("Production"), { key: "End" });
    expect(focusedRow()).toBe("web");
    fireEvent.keyDown(row("web"), { key: "ArrowDown" });
    expect(focusedRow()).toBe("web");
    fireEvent.keyDown(row("web"), { key: "ArrowLeft" });
    expect(focusedRow()).toBe("web");
    // An open group without content: Arrow right goes past its placeholder.
    fireEvent.focus(row("Lonely"));
    fireEvent.keyDown(row("Lonely"), { key: "ArrowRight" });
    expect(focusedRow()).toBe("mail");
    // Two levels deep, Arrow left lands on its own group.
    fireEvent.keyDown(row("db2"), { key: "ArrowLeft" });
    expect(focusedRow()).toBe("eu");
    fireEvent.keyDown(row("Europe"), { key: "ArrowLeft" });
    expect(rowNames()).toEqual(["Production", "Europe", "Lonely", "mail", "web"]);
    expect(row("Europe").getAttribute("aria-expanded")).toBe("false");
    fireEvent.keyDown(row("Europe"), { key: "ArrowLeft" });
    expect(focusedRow()).toBe("prod");
    fireEvent.keyDown(row("Production"), { key: "Enter" });
    expect(rowNames()).toEqual(["Production", "mail", "web"]);
    // The tab row is the focused one, and the only one in the tab order.
    expect(within(tree()).getAllByRole("treeitem").filter((r) => r.tabIndex === 0).map((r) => r.dataset.row)).toEqual(["prod"]);
  });

  it.each([
    ["F2", "web", { kind: "host", id: "web" }],
    ["Delete", "web", { kind: "deleteHost", id: "web" }],
    ["F2", "Europe", { kind: "group", id: "eu" }],
    ["Delete", "Europe", { kind: "deleteGroup", id: "eu" }],
  ])("%s on %s opens its dialog", (key, name, request) => {
    show();
    fireEvent.keyDown(row(name), { key });
    expect(useUiStore.getState().dialog).toMatchObject(request);
  });

  it("Enter on a host connects and Space selects it", () => {
    show();
    fireEvent.keyDown(row("mail"), { key: "Enter" });
    expect(sessions().map((s) => s.target)).toEqual([{ kind: "host", hostId: "mail" }]);
    fireEvent.keyDown(row("mail"), { key: " " });
    expect(row("mail").getAttribute("aria-selected")).toBe("true");
  });
});

describe("the tree's clicks and menus", () => {
  const selected = () =>
    within(tree())
      .getAllByRole("treeitem")
      .filter((r) => r.getAttribute("aria-selected") === "true")
      .map((r) => r.dataset.row);

  it("selects with Ctrl and Shift, never a group, and a Shift+click without a focused row is a plain click", () => {
    show();
    press("db2", { shiftKey: true });
    expect(selected()).toEqual(["db2"]);
    press("web", { shiftKey: true });
    expect(selected()).toEqual(["db2", "mail", "web"]);
    press("Europe", { ctrlKey: true });
    expect(selected()).toEqual(["mail", "web"]); // Europe closed: db2 is out of sight
    expect(rowNames()).not.toContain("db1");
    press("mail", { ctrlKey: true });
    expect(selected()).toEqual(["web"]);
    press("mail");
    expect(selected()).toEqual(["mail"]);
  });

  it("a right click on one of three selected hosts acts on all three; on another host on that one", () => {
    show();
    press("db1");
    press("mail", { shiftKey: true });
    fireEvent.contextMenu(row("db2"));
    const menu = screen.getByRole("menu", { name: "Actions for db2" });
    expect(within(menu).getAllByRole("menuitem").map((m) => m.textContent)).toEqual(["Connect to 3 hosts", "Move to…"]);
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Connect to 3 hosts" }));
    expect(sessions().map((s) => s.hostId)).toEqual(["db1", "db2", "mail"]);
    expect(selected()).toEqual(["db1", "db2", "mail"]);

    fireEvent.contextMenu(row("web"));
    const single = screen.getByRole("menu", { name: "Actions for web" });
    expect(within(single).getAllByRole("menuitem").map((m) => m.textContent)).toEqual([
      "Connect",
      "EditF2",
      "Duplicate",
      "Move to…",
      "Copy address",
      "Delete",
    ]);
    expect(selected()).toEqual(["db1", "db2", "mail"]);
  });

  it("Move to… starts on the group of the host selected first", () => {
    show();
    press("db1");
    press("web", { ctrlKey: true });
    fireEvent.contextMenu(row("web"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Move to…" }));
    const dialog = screen.getByRole("dialog", { name: "Move 2 hosts" });
    const select = within(dialog).getByRole("combobox", { name: "Inside" }) as HTMLSelectElement;
    expect([...select.options].map((o) => o.text)).toEqual([
      "Top level",
      "Production",
      "Production / Europe",
      "Production / Lonely",
    ]);
    expect(select.value).toBe("eu");
  });

  it("shows how many connected sessions a host has", () => {
    show();
    const a = useTabsStore.getState().openHost(stored.hosts[2]!);
    useTabsStore.getState().openHost(stored.hosts[2]!);
    expect(within(row("mail")).queryByRole("img")).toBeNull();
    act(() => useSessionsStore.getState().setState(a, { state: "connected" }));
    expect(within(row("mail")).getByRole("img").getAttribute("aria-label")).toBe("1 open session");
  });
});

describe("GroupDialog", () => {
  it("offers neither the group nor what lies inside it, and needs a name", async () => {
    bridge.on("groups_rename", null).on("groups_move", null).on("hosts_list", stored);
    show();
    act(() => useUiStore.getState().openDialog({ kind: "group", id: "prod" }));
    const dialog = screen.getByRole("dialog", { name: "Edit group" });
    const select = within(dialog).getByRole("combobox", { name: "Inside" }) as HTMLSelectElement;
    expect([...select.options].map((o) => o.text)).toEqual(["Top level"]);
    const name = within(dialog).getByRole("textbox", { name: "Name" });
    expect(document.activeElement).toBe(name);
    fireEvent.change(name, { target: { value: "   " } });
    expect((within(dialog).getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.submit(name);
    expect(bridge.callsOf("groups_rename")).toEqual([]);
  });

  it("stays open with its fields and the back end's sentence when saving fails", async () => {
    bridge.reject("groups_create", { code: "not_found", message: 'Group "eu" not found. It may have been deleted; reload the list.' });
    show();
    act(() => useUiStore.getState().openDialog({ kind: "group", id: null, parentId: "eu" }));
    const dialog = screen.getByRole("dialog", { name: "New group" });
    expect((within(dialog).getByRole("combobox", { name: "Inside" }) as HTMLSelectElement).value).toBe("eu");
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Name" }), { target: { value: "Backups" } });
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Create group" })));
    expect(bridge.callsOf("groups_create")[0]?.args).toEqual({ name: "Backups", parentId: "eu" });
    expect(within(dialog).getByRole("alert").textContent).toBe(
      'The group was not savedGroup "eu" not found. It may have been deleted; reload the list.',
    );
    expect((within(dialog).getByRole("textbox", { name: "Name" }) as HTMLInputElement).value).toBe("Backups");
  });
});
