import type { AuthMethod, EnvVar, Host, HostInput } from "../../api";
import { parseTarget } from "../target";

/** The editor's working copy, every field as typed; numbers stay text until saving. */
export interface HostFields {
  label: string;
  address: string;
  port: string;
  username: string;
  authMethod: AuthMethod;
  keyId: string | null;
  jumpHostId: string | null;
  startupCommand: string;
  keepaliveSecs: string;
  groupId: string | null;
  tags: string;
  color: string;
  notes: string;
  recordLog: boolean;
}

/** Left as stored, to be removed, or replaced by a new one. */
export type PendingPassword = { kind: "unchanged" } | { kind: "remove" } | { kind: "new"; text: string };

export interface EnvRow {
  name: string;
  value: string;
}

export function initialFields(host: Host | null, groupId: string | null, defaultUser: string): HostFields {
  if (!host) {
    return {
      label: "",
      address: "",
      port: "22",
      username: defaultUser,
      authMethod: "password",
      keyId: null,
      jumpHostId: null,
      startupCommand: "",
      keepaliveSecs: "30",
      groupId,
      tags: "",
      color: "none",
      notes: "",
      recordLog: false,
    };
  }
  return {
    label: host.label,
    address: host.address,
    port: String(host.port),
    username: host.username,
    authMethod: host.authMethod,
    keyId: host.keyId,
    jumpHostId: host.jumpHostId,
    startupCommand: host.startupCommand,
    keepaliveSecs: String(host.keepaliveSecs),
    groupId: host.groupId,
    tags: host.tags.join(", "),
    color: host.color,
    notes: host.notes,
    recordLog: host.recordLog,
  };
}

/** Pieces between commas, trimmed, one leading "#" gone, empty ones dropped; duplicates are the back end's to drop. */
export function parseTags(text: string): string[] {
  return text
    .split(",")
    .map((piece) => piece.trim().replace(/^#/, ""))
    .filter((tag) => tag !== "");
}

/** What the field shows after a change of its text: an empty field keeps a saved password. */
export function typedPassword(text: string, hasPassword: boolean): PendingPassword {
  if (text !== "") return { kind: "new", text };
  return hasPassword ? { kind: "unchanged" } : { kind: "remove" };
}

/**
 * "user@host:port" typed into the address is taken apart when the field is
 * left; anything without a user (host:port) stays as typed.
 */
export function splitAddress(fields: HostFields): HostFields {
  const text = fields.address;
  if (!text.includes("@")) return fields;
  const target = parseTarget(text, fields.username === "" ? "-" : fields.username);
  if (!target) return fields;
  return {
    ...fields,
    address: target.address,
    username: target.username,
    port: target.port === 22 ? fields.port : String(target.port),
  };
}

export function buildInput(fields: HostFields, password: PendingPassword, env: EnvRow[] | null): HostInput {
  const input: HostInput = {
    label: fields.label,
    address: fields.address,
    port: Number(fields.port),
    username: fields.username,
    authMethod: fields.authMethod,
    keyId: fields.authMethod === "key" ? fields.keyId : null,
    jumpHostId: fields.jumpHostId,
    startupCommand: fields.startupCommand,
    keepaliveSecs: fields.keepaliveSecs.trim() === "" ? 0 : Number(fields.keepaliveSecs),
    groupId: fields.groupId,
    tags: parseTags(fields.tags),
    color: fields.color,
    notes: fields.notes,
    recordLog: fields.recordLog,
  };
  if (password.kind !== "unchanged") input.password = password.kind === "new" ? password.text : "";
  if (env !== null)
    input.env = env
      .filter((row) => !(row.name.trim() === "" && row.value === ""))
      .map((row): EnvVar => ({ name: row.name, value: row.value }));
  return input;
}
