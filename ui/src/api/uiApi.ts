import { getBridge } from "./bridge";
import { normalizeArgs, normalizeError } from "./normalize";
import type {
  Answer,
  AppInfo,
  EnvVar,
  Host,
  HostGroup,
  HostInput,
  HostsList,
  ImportChoice,
  ImportPreview,
  ImportSummary,
  KeyInspection,
  KeyKind,
  KeySource,
  KnownHost,
  Prompt,
  PromptClosedEvent,
  SshKey,
  Target,
  TerminalSize,
  TerminalStatus,
  VaultEvent,
  VaultStatus,
} from "./types";

/** Every command goes through here: NFC arguments, one failure shape. */
export async function invokeCommand<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  const sent = args === undefined ? {} : normalizeArgs(args);
  try {
    return (await getBridge().invoke(command, sent)) as T;
  } catch (failure) {
    throw normalizeError(failure);
  }
}

function subscribe<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  return getBridge().listen(event, (payload) => handler(payload as T));
}

export const UiApi = {
  vaultStatus: () => invokeCommand<VaultStatus>("vault_status"),
  vaultSetUp: (password: string) => invokeCommand<VaultStatus>("vault_set_up", { password }),
  vaultUnlock: (password: string) => invokeCommand<VaultStatus>("vault_unlock", { password }),
  vaultUnlockWithKeychain: () => invokeCommand<VaultStatus>("vault_unlock_with_keychain"),
  vaultLock: () => invokeCommand<null>("vault_lock"),
  vaultTouch: () => invokeCommand<null>("vault_touch"),
  vaultChangePassword: (current: string, next: string) =>
    invokeCommand<null>("vault_change_password", { current, new: next }),
  vaultKeychainAvailable: () => invokeCommand<boolean>("vault_keychain_available"),
  vaultSetKeychain: (enabled: boolean, password?: string | null) =>
    invokeCommand<VaultStatus>("vault_set_keychain", { enabled, password: password ?? null }),

  hostsList: () => invokeCommand<HostsList>("hosts_list"),
  hostsCreate: (input: HostInput) => invokeCommand<Host>("hosts_create", { input }),
  hostsUpdate: (id: string, input: HostInput) => invokeCommand<Host>("hosts_update", { id, input }),
  hostsDuplicate: (id: string) => invokeCommand<Host>("hosts_duplicate", { id }),
  hostsDelete: (id: string) => invokeCommand<null>("hosts_delete", { id }),
  hostsMove: (ids: string[], groupId: string | null) => invokeCommand<null>("hosts_move", { ids, groupId }),
  hostsEnv: (id: string) => invokeCommand<EnvVar[]>("hosts_env", { id }),
  groupsCreate: (name: string, parentId: string | null) =>
    invokeCommand<HostGroup>("groups_create", { name, parentId }),
  groupsRename: (id: string, name: string) => invokeCommand<HostGroup>("groups_rename", { id, name }),
  groupsMove: (id: string, parentId: string | null) => invokeCommand<HostGroup>("groups_move", { id, parentId }),
  groupsDelete: (id: string) => invokeCommand<null>("groups_delete", { id }),
  hostsImportPreview: (path?: string | null) =>
    invokeCommand<ImportPreview>("hosts_import_preview", { path: path ?? null }),
  hostsImport: (path: string, choice: ImportChoice) =>
    invokeCommand<ImportSummary>("hosts_import", { path, choice }),
  knownHostsList: () => invokeCommand<KnownHost[]>("known_hosts_list"),
  knownHostsForget: (address: string, port: number) => invokeCommand<null>("known_hosts_forget", { address, port }),

  keysList: () => invokeCommand<SshKey[]>("keys_list"),
  keysInspect: (source: KeySource) => invokeCommand<KeyInspection>("keys_inspect", { source }),
  keysImport: (name: string, source: KeySource, passphrase?: string | null) =>
    invokeCommand<SshKey>("keys_import", { name, source, passphrase: passphrase ?? null }),
  keysGenerate: (name: string, kind: KeyKind, comment: string) =>
    invokeCommand<SshKey>("keys_generate", { name, kind, comment }),
  keysRename: (id: string, name: string) => invokeCommand<SshKey>("keys_rename", { id, name }),
  keysDelete: (id: string) => invokeCommand<null>("keys_delete", { id }),
  keysInstall: (id: string, hostId: string) => invokeCommand<boolean>("keys_install", { id, hostId }),

  /** Opens a terminal; output and status keep arriving on its channel after the promise resolves. */
  terminalOpen: (
    id: string,
    target: Target,
    size: TerminalSize,
    firstCommand: string | null,
    onOutput: (bytes: Uint8Array) => void,
    onStatus: (status: TerminalStatus) => void,
  ): Promise<null> => {
    const channel = getBridge().createChannel();
    channel.onmessage = (message) => {
      if (message.kind === "bytes") onOutput(message.data);
      else onStatus(message.value as TerminalStatus);
    };
    return invokeCommand<null>("terminal_open", { id, target, size, firstCommand, channel }).catch(
      (failure: unknown) => {
        // No terminal was registered, so nothing will ever arrive on it.
        channel.close();
        throw failure;
      },
    );
  },
  /** Raw bytes with the session id in a header; failures pass unchanged. */
  terminalWrite: (id: string, bytes: Uint8Array) =>
    getBridge().invokeRaw("terminal_write", bytes, { "x-zevrol-terminal": id }) as Promise<boolean>,
  terminalResize: (id: string, size: TerminalSize) => invokeCommand<null>("terminal_resize", { id, size }),
  terminalAck: (id: string, bytes: number) => invokeCommand<null>("terminal_ack", { id, bytes }),
  terminalRetry: (id: string) => invokeCommand<null>("terminal_retry", { id }),
  terminalStopWaiting: (id: string) => invokeCommand<null>("terminal_stop_waiting", { id }),
  terminalClose: (id: string) => invokeCommand<null>("terminal_close", { id }),
  terminalCloseAll: () => invokeCommand<null>("terminal_close_all"),

  promptAnswer: (id: string, answer: Answer) => invokeCommand<boolean>("prompt_answer", { id, answer }),
  settingsAll: () => invokeCommand<Record<string, string>>("settings_all"),
  settingsSet: (key: string, value: string) => invokeCommand<null>("settings_set", { key, value }),
  appInfo: () => invokeCommand<AppInfo>("app_info"),

  onVaultChanged: (handler: (payload: VaultEvent) => void) => subscribe("zevrol://vault", handler),
  onPrompt: (handler: (payload: Prompt) => void) => subscribe("zevrol://prompt", handler),
  onPromptClosed: (handler: (payload: PromptClosedEvent) => void) => subscribe("zevrol://prompt-closed", handler),

  isDesktop: () => getBridge().isDesktop(),
  clipboardRead: () => getBridge().plugin("clipboard_read", {}) as Promise<string | null>,
  clipboardWrite: (text: string) => getBridge().plugin("clipboard_write", { text }) as Promise<null>,
  openUrl: (url: string) => getBridge().plugin("open_url", { url }) as Promise<null>,
  pickFile: (title: string) =>
    getBridge().plugin("dialog_open", { title, directory: false }) as Promise<string | null>,
  pickFolder: (title: string) =>
    getBridge().plugin("dialog_open", { title, directory: true }) as Promise<string | null>,
  /** Asks the window to draw its frame in the page's theme (the theme module only). */
  setWindowTheme: (theme: "dark" | "light" | null) => getBridge().plugin("window_theme", { theme }) as Promise<null>,
};

export type UiApiType = typeof UiApi;
