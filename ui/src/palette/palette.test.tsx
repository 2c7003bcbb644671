import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "../api";
import { FakeBridge } from "../api/fake";
import { useHostsStore } from "../hosts";
import { group, host } from "../hosts/fixtures";
import { useSessionsStore, useSettingsStore, useTabsStore, useUiStore } from "../stores";
import { CommandPalette } from "./CommandPalette";
import { fuzzyScore } from "./fuzzyScore";
import { HomeScreen } from "./HomeScreen";

describe("fuzzyScore", () => {
  it.each<[string, string, number | null]>([
    ["web", "web1 prod-web admin", 3],
    ["prod", "web1 prod-web admin", 2],
    ["eb", "web1 prod-web admin", 1],
    ["web adm", "web1 prod-web admin", 5],
    ["web xyz", "web1 prod-web admin", null],
    ["  WEB  ", "web1 prod-web admin", 3],
    ["adm web", "web1 prod-web admin", 5],
    // The best occurrence counts: "web" after "-" beats the one inside "aweb".
    ["web", "aweb-web", 2],
    ["bar", "café-bar", 2],
    ["bar", "cafébar", 1],
    ["aa", "aaa", 3],
    ["", "anything", 0],
  ])("%j in %j scores %j", (query, text, score) => {
    expect(fuzzyScore(query, text)).toBe(score);
  });
});

const rows = () => screen.getAllByRole("option").map((o) => o.textContent);
const input = () => screen.getByRole("combobox", { name: "Command palette" });
const type = (text: string) => fireEvent.change(input(), { target: { value: text } });
const selected = () => screen.getAllByRole("option").find((o) => o.getAttribute("aria-selected") === "true")?.textContent;

beforeEach(() => {
  setBridge(new FakeBridge().on("terminal_open", null));
});

describe("the command palette", () => {
  beforeEach(() => {
    const hosts = Array.from({ length: 7 }, (_, i) => host(`h${i}`, { lastConnectedAt: i === 6 ? null : 1000 + i }));
    hosts.push(host("web", { tags: ["prod"], groupId: "g", lastConnectedAt: 1 }));
    hosts.push(host("db", { tags: ["prod", "sql"] }));
    useHostsStore.setState({ status: "ready", hosts, groups: [group("g", null, "Europe")] });
    act(() => useUiStore.getState().setPalette(true));
    render(<CommandPalette />);
  });

  it("shows the five most recent hosts, then the actions, with the first row selected", () => {
    const all = rows();
    expect(all.slice(0, 5).map((r) => r!.slice(0, 2))).toEqual(["h5", "h4", "h3", "h2", "h1"]);
    expect(all[5]).toBe("Add host");
    expect(selected()).toBe(all[0]);
    expect(document.activeElement).toBe(input());
    expect(screen.getAllByRole("presentation").map((h) => h.textContent)).toEqual(["Connect", "Actions"]);
  });

  it("finds a command with its key hint, hosts by tag, and only items holding every word", () => {
    type("sett");
    expect(rows()).toEqual(["Open settingsCtrl+,"]);
    type("#prod");
    expect(rows().map((r) => r!.split("admin@")[0])).toEqual(["web", "db"]);
    type("#prod sql");
    expect(rows()).toEqual(["dbadmin@db.example.com"]);
    type("europe");
    expect(rows()).toEqual(["webadmin@web.example.com  ·  Europe"]);
  });

  it("offers a quick connect first for an address with its user and port, and runs it without saving", () => {
    type("root@192.0.2.7:2222");
    expect(rows()[0]).toBe("Connect to root@192.0.2.7:2222Quick connect. Nothing is saved.");
    fireEvent.keyDown(input(), { key: "Enter" });
    expect(useUiStore.getState().palette).toBe(false);
    const [session] = Object.values(useSessionsStore.getState().sessions);
    expect(session).toMatchObject({ title: "root@192.0.2.7:2222", target: { kind: "quick", username: "root", address: "192.0.2.7", port: 2222 } });
  });

  it.each([
    ["192.0.2.7", "", null],
    ["192.0.2.7", "ada", "Connect to ada@192.0.2.7"],
    ["web", "ada", null],
  ])("offers for %j with the default user %j: %j", (query, defaultUser, quick) => {
    act(() => useSettingsStore.setState({ defaultUser }));
    type(query);
    const first = screen.queryAllByRole("option")[0]?.textContent ?? "";
    expect(first.startsWith("Connect to") ? first.replace("Quick connect. Nothing is saved.", "") : null).toBe(quick);
  });

  it("leaves out copy and paste with no terminal, wraps the arrows, and closes on Escape", () => {
    type("paste");
    expect(screen.queryAllByRole("option")).toEqual([]);
    expect(screen.getByText("Nothing found")).toBeTruthy();
    type("");
    const all = rows();
    fireEvent.keyDown(input(), { key: "ArrowUp" });
    expect(selected()).toBe(all.at(-1));
    fireEvent.keyDown(input(), { key: "ArrowDown" });
    expect(selected()).toBe(all[0]);
    fireEvent.keyDown(input(), { key: "Escape" });
    expect(useUiStore.getState().palette).toBe(false);
  });

  it("runs a clicked row after closing, and closes on a press outside its box", () => {
    fireEvent.click(screen.getByRole("option", { name: /^Open the keychain/ }));
    expect(useUiStore.getState().palette).toBe(false);
    expect(useTabsStore.getState().tabs).toMatchObject([{ kind: "page", page: "keychain" }]);
    act(() => useUiStore.getState().setPalette(true));
    fireEvent.mouseDown(screen.getByRole("dialog").parentElement!);
    expect(useUiStore.getState().palette).toBe(false);
  });
});

describe("the home screen", () => {
  it("lists at most six connected hosts, newest first, and none that never connected", () => {
    const hosts = Array.from({ length: 8 }, (_, i) => host(`h${i}`, { lastConnectedAt: i === 0 ? null : 100 + i }));
    useHostsStore.setState({ status: "ready", hosts, groups: [] });
    render(<HomeScreen />);
    const recent = within(screen.getByRole("region", { name: "Recent" })).getAllByRole("button");
    expect(recent.map((b) => b.textContent)).toEqual(["h7", "h6", "h5", "h4", "h3", "h2"].map((h) => `${h}admin@${h}.example.com`));
    fireEvent.click(recent[0]!);
    expect(Object.values(useSessionsStore.getState().sessions)).toMatchObject([{ title: "h7" }]);
  });

  it("shows no Recent heading before a first connection, and runs its commands", () => {
    useHostsStore.setState({ status: "ready", hosts: [host("new")], groups: [] });
    render(<HomeScreen />);
    expect(screen.queryByText("Recent")).toBeNull();
    expect(screen.getByText("Press Ctrl+K for every command")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Keychain" }));
    expect(useTabsStore.getState().tabs).toMatchObject([{ kind: "page", page: "keychain" }]);
    fireEvent.click(screen.getByRole("button", { name: "Add host" }));
    expect(useUiStore.getState().dialog).toEqual({ kind: "host", id: null });
  });
});
