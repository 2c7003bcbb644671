import { shortcutLabel, type ShortcutId } from "../kit";
import {
  activeSessionId,
  showErrorToast,
  useSettingsStore,
  useTabsStore,
  useUiStore,
  useVaultStore,
  type DialogRequest,
} from "../stores";
import {
  clearTerminal,
  copyTerminalSelection,
  hasTerminalSelection,
  pasteFromClipboard,
  selectAllTerminal,
  zoomTerminal,
} from "../terminal";
import { texts } from "../text";

interface CommandEntry<Id extends string = string> {
  id: Id;
  label: string;
  group: "actions" | "terminal";
  keywords?: string;
  shortcut?: ShortcutId;
  /** Absent: always available. */
  available?: () => boolean;
  run: () => void;
}

const openDialog = (request: DialogRequest) =>
  useUiStore.getState().openDialog(request);
const terminalActive = () => activeSessionId() !== null;
const moreThanOneTab = () => useTabsStore.getState().tabs.length > 1;
// The terminal actions look the session up when they run; gone means nothing to do.
const onActiveSession = (act: (id: string) => void) => () => {
  const id = activeSessionId();
  if (id !== null) act(id);
};

// The table is the one place a command's id is written: `CommandId` is drawn
// from it, so a renamed or dropped id fails the type check wherever it is used.
const table = [
  { id: "addHost", label: texts.hosts.add, group: "actions", keywords: "new server create", run: () => openDialog({ kind: "host", id: null }) },
  { id: "addGroup", label: texts.hosts.addGroup, group: "actions", keywords: "folder", run: () => openDialog({ kind: "group", id: null }) },
  { id: "importConfig", label: texts.hosts.import, group: "actions", keywords: "ssh_config openssh", run: () => openDialog({ kind: "importConfig" }) },
  { id: "keychain", label: texts.actions.openKeychain, group: "actions", keywords: "keys", run: () => useTabsStore.getState().openPage("keychain") },
  { id: "importKey", label: texts.keychain.import, group: "actions", keywords: "private ppk pem putty", run: () => openDialog({ kind: "importKey" }) },
  { id: "generateKey", label: texts.keychain.generate, group: "actions", keywords: "ed25519 rsa new", run: () => openDialog({ kind: "generateKey" }) },
  {
    id: "settings",
    label: texts.actions.openSettings,
    group: "actions",
    shortcut: "settings",
    keywords: "preferences options theme font",
    run: () => useTabsStore.getState().openPage("settings"),
  },
  { id: "search", label: texts.actions.searchHosts, group: "actions", shortcut: "search", keywords: "quick connect find", run: () => useUiStore.getState().focusSearch() },
  {
    id: "sidebar",
    label: texts.actions.toggleSidebar,
    group: "actions",
    shortcut: "sidebar",
    run: () => {
      const settings = useSettingsStore.getState();
      settings.set("sidebarHidden", !settings.sidebarHidden);
    },
  },
  { id: "nextTab", label: texts.actions.nextTab, group: "actions", shortcut: "nextTab", available: moreThanOneTab, run: () => useTabsStore.getState().step(1) },
  { id: "previousTab", label: texts.actions.previousTab, group: "actions", shortcut: "previousTab", available: moreThanOneTab, run: () => useTabsStore.getState().step(-1) },
  {
    id: "lock",
    label: texts.nav.lock,
    group: "actions",
    shortcut: "lock",
    keywords: "vault password",
    run: () => {
      useVaultStore
        .getState()
        .lock()
        .catch((failure: unknown) => showErrorToast(texts.nav.lock, failure));
    },
  },
  { id: "newTab", label: texts.actions.sameHost, group: "terminal", shortcut: "newTab", available: terminalActive, run: () => useTabsStore.getState().duplicate() },
  { id: "splitRight", label: texts.terminal.splitRight, group: "terminal", shortcut: "splitRight", keywords: "pane vertical", available: terminalActive, run: () => useTabsStore.getState().split("row") },
  { id: "splitDown", label: texts.terminal.splitDown, group: "terminal", shortcut: "splitDown", keywords: "pane horizontal", available: terminalActive, run: () => useTabsStore.getState().split("column") },
  {
    id: "closePane",
    label: texts.actions.closePane,
    group: "terminal",
    shortcut: "closePane",
    available: () => useTabsStore.getState().active !== null,
    run: () => {
      const tabs = useTabsStore.getState();
      const session = activeSessionId();
      if (session !== null) tabs.closePane(session);
      else if (tabs.active !== null) tabs.close([tabs.active]);
    },
  },
  { id: "find", label: texts.terminal.search, group: "terminal", shortcut: "find", keywords: "search", available: terminalActive, run: onActiveSession((id) => useUiStore.getState().setFinding(id)) },
  {
    id: "copy",
    label: texts.terminal.copy,
    group: "terminal",
    shortcut: "copy",
    available: () => {
      const id = activeSessionId();
      return id !== null && hasTerminalSelection(id);
    },
    run: onActiveSession(copyTerminalSelection),
  },
  { id: "paste", label: texts.terminal.paste, group: "terminal", shortcut: "paste", available: terminalActive, run: onActiveSession((id) => void pasteFromClipboard(id)) },
  { id: "selectAll", label: texts.terminal.selectAll, group: "terminal", available: terminalActive, run: onActiveSession(selectAllTerminal) },
  { id: "clear", label: texts.terminal.clear, group: "terminal", keywords: "scrollback", available: terminalActive, run: onActiveSession(clearTerminal) },
  { id: "zoomIn", label: texts.terminal.zoomIn, group: "terminal", shortcut: "zoomIn", keywords: "font size", available: terminalActive, run: () => zoomTerminal(1) },
  { id: "zoomOut", label: texts.terminal.zoomOut, group: "terminal", shortcut: "zoomOut", keywords: "font size", available: terminalActive, run: () => zoomTerminal(-1) },
  { id: "zoomReset", label: texts.terminal.zoomReset, group: "terminal", shortcut: "zoomReset", keywords: "font size", available: terminalActive, run: () => zoomTerminal(null) },
] as const satisfies readonly CommandEntry[];

export type CommandId = (typeof table)[number]["id"];
export type Command = CommandEntry<CommandId>;

/** Every command, in the palette's order. */
export const CommandList: readonly Command[] = table;

const byId = Object.fromEntries(CommandList.map((command) => [command.id, command])) as Record<CommandId, Command>;

export function findCommand(id: CommandId): Command {
  return byId[id];
}

/** Runs the command whatever its availability: the caller offered it, so it was available. */
export function runCommand(id: CommandId): void {
  byId[id].run();
}

/** The key hint of a command, or nothing when it has no key. */
export function commandHint(id: CommandId): string | undefined {
  const { shortcut } = byId[id];
  return shortcut ? shortcutLabel(shortcut) : undefined;
}

const paneDirections = { paneLeft: "left", paneRight: "right", paneUp: "up", paneDown: "down" } as const;

/** Runs what a shortcut stands for; false when nothing acted, so the key keeps its default. */
export function runShortcut(id: ShortcutId): boolean {
  if (id === "palette" || id === "paletteAlt") {
    const ui = useUiStore.getState();
    ui.setPalette(!ui.palette);
    return true;
  }
  if (id in paneDirections) {
    if (!terminalActive()) return false;
    useTabsStore.getState().focusNeighbour(paneDirections[id as keyof typeof paneDirections]);
    return true;
  }
  const command = CommandList.find((c) => c.shortcut === id);
  if (!command || (command.available && !command.available())) return false;
  command.run();
  return true;
}
