import type { Host, HostGroup } from "../api";

// Small records for the tests of the hosts views and functions.

export function host(id: string, fields: Partial<Host> = {}): Host {
  return {
    id,
    groupId: null,
    label: id,
    address: `${id}.example.com`,
    port: 22,
    username: "admin",
    authMethod: "password",
    hasPassword: false,
    keyId: null,
    jumpHostId: null,
    startupCommand: "",
    hasEnv: false,
    keepaliveSecs: 30,
    color: "none",
    notes: "",
    tags: [],
    recordLog: false,
    lastConnectedAt: null,
    createdAt: 0,
    updatedAt: 0,
    ...fields,
  };
}

export function group(id: string, parentId: string | null = null, name = id): HostGroup {
  return { id, parentId, name };
}
