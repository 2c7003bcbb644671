import { plural } from "./plural";

// Every text the page writes, addressed by path (`common.cancel`). Data and
// the back end's own sentences are shown as they come and are not here.
// Typography: "’" for apostrophes, "“”" for quotes, "…" for ellipses.

const common = {
  appName: "Zevrol",
  cancel: "Cancel",
  close: "Close",
  save: "Save",
  delete: "Delete",
  edit: "Edit",
  rename: "Rename",
  duplicate: "Duplicate",
  copy: "Copy",
  copied: "Copied",
  retry: "Try again",
  dismiss: "Dismiss",
  loading: "Loading…",
  more: "More actions",
  show: "Show",
  hide: "Hide",
  crashTitle: "This view stopped working",
  plural,
} as const;

const status = {
  ok: "OK",
  warn: "Warning",
  critical: "Critical",
  unknown: "Unknown",
} as const;

const nav = {
  label: "Main navigation",
  keychain: "Keychain",
  settings: "Settings",
  lock: "Lock Zevrol",
  palette: "Command palette",
  collapse: "Hide the sidebar",
  expand: "Show the sidebar",
} as const;

const actions = {
  closePane: "Close pane",
} as const;

const vault = {
  setUpTitle: "Welcome to Zevrol",
  setUpIntro:
    "Zevrol keeps your passwords and private keys in an encrypted vault on this computer. Choose the master password that opens it.",
  noRecovery: "There is no way to recover a forgotten master password. Without it, the vault stays closed.",
  password: "Master password",
  confirm: "Repeat the master password",
  setUp: "Create the vault",
  tooShort: (n: number) => `Use at least ${n} characters. A few random words work well.`,
  mismatch: "The two passwords differ.",
  unlockTitle: "Zevrol is locked",
  unlock: "Unlock",
  sessionsRun: (n: number) =>
    n === 0 ? "" : `${plural(n, "session keeps", "sessions keep")} running in the background.`,
  capsLock: "Caps Lock is on.",
  openFailed: "Zevrol can’t open its database",
  strength: ["Too short", "Weak", "Fair", "Good", "Strong"],
  strengthLabel: "Password strength",
} as const;

const hosts = {
  search: "Search or user@host",
  searchLabel: "Search hosts or quick connect",
  quickConnect: (target: string) => `Connect to ${target}`,
  quickHint: "Quick connect. Nothing is saved.",
  clearSearch: "Clear the search",
  noMatch: (query: string) => `No host matches “${query}”.`,
  emptyTitle: "No hosts yet",
  emptyDetail: "Add your first server, or import the ones from your SSH configuration.",
  add: "Add host",
  addGroup: "New group",
  import: "Import from SSH config",
  connect: "Connect",
  newTitle: "Add host",
  editTitle: (label: string) => `Edit ${label}`,
  loadFailed: "The hosts could not be loaded",
  saveFailed: "The host was not saved",
  moveFailed: "Moving failed",
  deleteTitle: (label: string) => `Delete ${label}?`,
  deleteDetail:
    "Its saved password, port forwards and monitoring history are deleted too. The server itself is not touched.",
  deleteFailed: "The host was not deleted",
  moveTo: "Move to…",
  moveTitle: (n: number) => `Move ${plural(n, "host")}`,
  moveButton: "Move",
  connectAll: (n: number) => `Connect to ${plural(n, "host")}`,
  copyAddress: "Copy address",
  topLevel: "Top level",
  actionsFor: (name: string) => `Actions for ${name}`,
  tree: "Hosts and groups",
  empty: "Empty",
  connectedNow: (n: number) => plural(n, "open session"),
  dropTop: "Drop here to take it out of its group",
  moved: (n: number, group: string) => `Moved ${plural(n, "host")} to ${group}`,
} as const;

const group = {
  newTitle: "New group",
  name: "Name",
  parent: "Inside",
  create: "Create group",
  deleteTitle: (name: string) => `Delete the group ${name}?`,
  deleteDetail: "Its hosts and groups are kept and move one level up.",
  saveFailed: "The group was not saved",
  newInside: "New group inside",
  addHostInside: "Add host here",
} as const;

const hostForm = {
  colors: {
    none: "No colour",
    red: "Red",
    orange: "Orange",
    yellow: "Yellow",
    green: "Green",
    teal: "Teal",
    blue: "Blue",
    purple: "Purple",
    pink: "Pink",
  },
  removeEnv: (name: string) => `Remove ${name === "" ? "this variable" : name}`,
} as const;

const importConfig = {
  passphraseFor: (file: string) => `Passphrase of ${file}`,
  import: (n: number) => (n === 0 ? "Import" : `Import ${plural(n, "host")}`),
  done: (hostCount: number, keyCount: number) =>
    `Imported ${plural(hostCount, "host")}${keyCount === 0 ? "" : ` and ${plural(keyCount, "key")}`}`,
} as const;

const keychain = {
  title: "Keychain",
  intro: "SSH keys, encrypted in the vault. A private key never leaves Zevrol.",
  emptyTitle: "No keys yet",
  emptyDetail: "Import a private key you already use, or generate a new one.",
  import: "Import key",
  generate: "Generate key",
  loadFailed: "The keys could not be loaded",
  usedBy: (labels: readonly string[]) =>
    labels.length === 0 ? "Not used by any host" : `Used by ${labels.join(", ")}`,
  bits: (algorithm: string, bits: number) => `${algorithm}, ${bits} bits`,
  publicKey: "Public key",
  fingerprint: "Fingerprint",
  copyPublic: "Copy public key",
  copyFingerprint: "Copy fingerprint",
  copyToHost: "Copy to host…",
  deleteTitle: (name: string) => `Delete the key ${name}?`,
  deleteDetail: "Servers that only know this key will no longer let you in. This can’t be undone.",
  deleteFailed: "The key was not deleted",
  name: "Name",
  nameHint: "Empty = the key’s comment.",
  fromFile: "From a file",
  paste: "Paste",
  chooseFile: "Choose file…",
  pickTitle: "Choose a private key file",
  pasteLabel: "Private key",
  pastePlaceholder: "-----BEGIN OPENSSH PRIVATE KEY-----",
  passphrase: "Passphrase",
  passphraseHint: "Only used to open the key now. Zevrol encrypts the key with your vault instead.",
  encrypted: "protected by a passphrase",
  ppkNote:
    "PuTTY’s own format. Zevrol converts it to the OpenSSH format while importing; your .ppk file stays as it is.",
  publicNote: "Import the private key instead: usually the file with the same name without “.pub”.",
  unknownNote: "Zevrol reads OpenSSH, PEM (RSA, EC, PKCS#8) and PuTTY .ppk private keys.",
  importButton: "Import",
  importFailed: "The key was not imported",
  kind: "Type",
  kinds: { ed25519: "Ed25519", rsa4096: "RSA 4096" },
  kindHints: {
    ed25519: "Short, fast and secure. The right choice for nearly every server.",
    rsa4096: "For old servers that don’t know Ed25519. Takes a few seconds.",
  },
  comment: "Comment",
  commentHint: "Ends up in authorized_keys, so you can tell keys apart.",
  generating: "Generating…",
  generateButton: "Generate",
  generateFailed: "The key was not generated",
  installTitle: (name: string) => `Copy ${name} to a host`,
  installIntro:
    "Adds the public key to ~/.ssh/authorized_keys of the user you sign in with. Uses the open connection, if there is one.",
  installHost: "Host",
  chooseHost: "Choose a host…",
  installButton: "Copy to host",
  installing: "Copying…",
  installed: (key: string, host: string) => `${key} can now sign in to ${host}`,
  alreadyThere: (key: string, host: string) => `${host} already knows ${key}`,
  installFailed: "The key was not copied",
} as const;

const terminal = {
  untitled: "Terminal",
  retryIn: (n: number) => `Trying again in ${plural(n, "second")}`,
  attempt: (n: number) => `attempt ${n}`,
  retryNow: "Connect now",
  stop: "Stop trying",
  reconnect: "Connect again",
  exit: (exitStatus: number | null, signal: string | null) =>
    signal !== null
      ? `The shell was ended by ${signal}.`
      : exitStatus === null
        ? "The shell ended."
        : `The shell ended with code ${exitStatus}.`,
  closePane: "Close pane",
  search: "Find in terminal",
  searchPlaceholder: "Find",
  next: "Next match",
  previous: "Previous match",
  matches: (index: number, count: number) => (count === 0 ? "No matches" : `${index} of ${count}`),
  manyMatches: (n: number) => `${n}+ matches`,
  matchCase: "Match case",
  regex: "Regular expression",
  paste: "Paste",
  pasteTitle: (n: number) => `Paste ${plural(n, "line")}?`,
  pasteDetail: "Every line runs as its own command as soon as it is pasted.",
  pasteDetailBracketed: "This shell takes the text as one block and waits for Enter.",
  pasteButton: "Paste",
  pasteAlways: "Don’t ask again",
  openFailed: "The terminal could not be opened",
  clipboardFailed: "The clipboard could not be read",
  tabTitle: (title: string, n: number) => (n > 1 ? `${title} (${n})` : title),
  reconnectedAt: (time: string) => `connected again at ${time}`,
  linkHint: (link: string, mac: boolean) => `${link}\n${mac ? "⌘" : "Ctrl"}+click to open`,
  linkFailed: "The link could not be opened",
} as const;

const prompts = {
  newHostTitle: "Is this the right server?",
  newHostIntro: (server: string) =>
    `Zevrol connects to ${server} for the first time. Compare the fingerprint with the one your provider or administrator gives you.`,
  changedTitle: "The server’s key has changed",
  changedIntro: (server: string) => `${server} shows a different key than the one you confirmed before.`,
  changedWhy:
    "Someone may be intercepting the connection. It is also what happens after a server was reinstalled. If you don’t know of a reason, don’t connect: ask its administrator first.",
  fingerprint: "Fingerprint",
  previous: "Confirmed before",
  now: "Shown now",
  replace: "Replace the key and connect",
  understood: "I checked the new fingerprint with someone who knows this server",
  reject: "Don’t connect",
  passwordTitle: (host: string) => `Sign in to ${host}`,
  password: "Password",
  wrong: "That was not accepted. Try again.",
} as const;

const tabs = {
  label: "Open tabs",
  close: (title: string) => `Close ${title}`,
  closeOthers: "Close other tabs",
  closeRight: "Close tabs to the right",
  closeTitle: (n: number) => `Close ${plural(n, "running session")}?`,
  closeDetail: "What runs in the shell is ended, unless it runs in the background (tmux, screen, nohup).",
  closeButton: "Close",
  activity: "New output",
} as const;

const home = {
  hint: (shortcut: string) => `Press ${shortcut} for every command`,
} as const;

const palette = {} as const;

const settings = {
  title: "Settings",
  saveFailed: "The setting was not saved",
  sections: {
    appearance: "Appearance",
    terminal: "Terminal",
    connection: "Connections",
    security: "Security",
    knownHosts: "Known servers",
    about: "About",
  },
  theme: "Theme",
  themes: { dark: "Dark", light: "Light", system: "Like the system" },
  fontFamily: "Terminal font",
  fontFamilyHint: "A font installed on this computer. Empty = JetBrains Mono, which comes with Zevrol.",
  fontSize: "Terminal text size",
  lineHeight: "Line spacing",
  cursorStyle: "Cursor",
  cursorStyles: { block: "Block", bar: "Bar", underline: "Underline" },
  cursorBlink: "Blinking cursor",
  scrollback: "Lines kept for scrolling back",
  copyOnSelect: "Copy text as soon as it is selected",
  rightClickPaste: "Right click pastes",
  rightClickPasteHint: "Off = right click opens a menu.",
  warnMultiline: "Ask before pasting several lines",
  ctrlKToShell: "Ctrl+K belongs to the shell",
  ctrlKToShellHint: "Inside a terminal. The command palette is then Ctrl+Shift+P.",
  bell: "Sound when a program rings the bell",
  defaultUser: "Default user name",
  defaultUserHint: "Filled in for new hosts and quick connect.",
  autoReconnect: "Reconnect by itself",
  autoReconnectHint: "When a connection is lost: after 1, 2, 4… up to 60 seconds.",
  logDir: "Session log folder",
  logDirHint: (folder: string) => `For hosts with recording switched on. Empty = ${folder}`,
  choose: "Choose…",
  pickLogDir: "Choose the folder for session logs",
  autoLock: "Lock after",
  autoLockHint: "Minutes without input. Open sessions keep running.",
  autoLockOptions: {
    0: "Never",
    5: "5 minutes",
    15: "15 minutes",
    30: "30 minutes",
    60: "1 hour",
    240: "4 hours",
  },
  keychainUnlock: "Unlock with the system keychain",
  keychainHint:
    "Zevrol then opens without asking. Anyone who can use your computer account can open it too. After locking, the master password is needed.",
  keychainMissing: "This computer has no system keychain Zevrol can use.",
  keychainTitle: "Unlock with the system keychain",
  keychainConfirm: "Enter your master password to switch this on.",
  keychainOn: "Switch on",
  changePassword: "Change master password…",
  changeTitle: "Change master password",
  changeIntro: "Everything in the vault is encrypted again with a new key.",
  current: "Current master password",
  next: "New master password",
  changed: "The master password was changed",
  changeFailed: "The master password was not changed",
  changeButton: "Change password",
  lockNow: "Lock now",
  knownIntro: "Servers whose key you confirmed. Forget one to be asked again the next time.",
  knownEmpty: "No server has been confirmed yet.",
  forget: "Forget",
  forgetLabel: (server: string) => `Forget ${server}`,
  version: "Version",
  database: "Database",
  copyPath: "Copy path",
} as const;

/** The sections in their fixed order; the feature that shows a section completes it. */
export const texts = {
  common,
  status,
  nav,
  actions,
  vault,
  hosts,
  group,
  hostForm,
  importConfig,
  keychain,
  terminal,
  prompts,
  tabs,
  home,
  palette,
  settings,
} as const;

export type Texts = typeof texts;
