// Records the back end's commands take and give, as the page sees them.

export interface CommandError {
  code: string;
  message: string;
}

export interface VaultStatus {
  setUp: boolean;
  unlocked: boolean;
  unlockWithKeychain: boolean;
  minPasswordChars: number;
}

export type AuthMethod = "password" | "key" | "agent";

export interface Host {
  id: string;
  groupId: string | null;
  label: string;
  address: string;
  port: number;
  username: string;
  authMethod: AuthMethod;
  hasPassword: boolean;
  keyId: string | null;
  jumpHostId: string | null;
  startupCommand: string;
  hasEnv: boolean;
  keepaliveSecs: number;
  color: string;
  notes: string;
  tags: string[];
  recordLog: boolean;
  lastConnectedAt: number | null;
  createdAt: number;
  updatedAt: number;
}

export interface HostGroup {
  id: string;
  parentId: string | null;
  name: string;
}

export interface EnvVar {
  name: string;
  value: string;
}

export interface HostInput {
  label?: string;
  address?: string;
  port?: number;
  username?: string;
  authMethod?: AuthMethod;
  password?: string | null;
  keyId?: string | null;
  jumpHostId?: string | null;
  startupCommand?: string;
  env?: EnvVar[] | null;
  color?: string;
  tags?: string[];
  notes?: string;
  groupId?: string | null;
  keepaliveSecs?: number;
  recordLog?: boolean;
}

export interface HostsList {
  hosts: Host[];
  groups: HostGroup[];
}

export type IdentityState = "ready" | "encrypted" | "missing" | "unreadable";

export interface ImportCandidate {
  alias: string;
  address: string;
  port: number;
  username: string;
  identityFile: string | null;
  identityState: IdentityState | null;
  proxyJump: string | null;
  keepaliveSecs: number | null;
  exists: boolean;
}

export interface ImportPreview {
  path: string;
  hosts: ImportCandidate[];
  warnings: string[];
}

export interface ImportChoice {
  aliases: string[];
  groupId: string | null;
  passphrases: Record<string, string>;
}

export interface ImportSummary {
  hosts: number;
  keys: number;
  notes: string[];
  /** Labels of the jump hosts the import created (counted in `hosts`). */
  jumpHosts: string[];
}

export interface KnownHost {
  address: string;
  port: number;
  keyType: string;
  fingerprint: string;
  addedAt: number;
}

export interface SshKey {
  id: string;
  name: string;
  algorithm: string;
  bits: number;
  publicKey: string;
  fingerprint: string;
  usedBy: string[];
  createdAt: number;
}

export type KeySource = { path: string } | { text: string };
export type KeyKind = "ed25519" | "rsa4096";
export type KeyFormat = "openSsh" | "pem" | "pkcs8" | "ppk" | "publicKey" | "unknown";

export interface KeyInspection {
  format: KeyFormat;
  publicKey: string | null;
  encrypted: boolean;
}

export type Target =
  | { kind: "host"; hostId: string }
  | { kind: "quick"; address: string; port: number; username: string };

export interface TerminalSize {
  cols: number;
  rows: number;
}

export type TerminalStatus =
  | { state: "connecting" }
  | { state: "connected" }
  | { state: "waiting"; attempt: number; retryInSecs: number; reason: string }
  | { state: "locked"; reason: string }
  | { state: "ended"; exitStatus: number | null; signal: string | null }
  | { state: "failed"; code: string; message: string };

export interface KnownKey {
  keyType: string;
  fingerprint: string;
  addedAt: number;
}

export interface HostKeyQuestion {
  address: string;
  port: number;
  keyType: string;
  fingerprint: string;
  known: KnownKey[];
}

export interface SecretField {
  label: string;
  echo: boolean;
}

export interface SecretsRequest {
  host: string;
  username: string;
  instructions: string;
  fields: SecretField[];
  canSave: boolean;
  retry: boolean;
}

export type Prompt =
  | { id: string; terminalId: string | null; kind: "hostKey"; question: HostKeyQuestion }
  | { id: string; terminalId: string | null; kind: "secrets"; question: SecretsRequest };

export interface SecretAnswer {
  answers: string[];
  save: boolean;
}

export type Answer =
  | { kind: "hostKey"; accept: boolean }
  | { kind: "secrets"; answer: SecretAnswer | null };

export interface AppInfo {
  version: string;
  dbPath: string | null;
  platform: string;
  logDir: string | null;
}

export interface VaultEvent {
  unlocked?: boolean;
}

export interface PromptClosedEvent {
  id: string;
}
