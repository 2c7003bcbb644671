/** A quick-connect target as typed: user, address (no brackets) and port. */
export interface QuickTarget {
  username: string;
  address: string;
  port: number;
}

const TARGET = /^(?:ssh\s+)?(?:ssh:\/\/)?(?:([^\s@/]+)@)?(\[[0-9A-Fa-f:.]+\]|[^\s@:/]+)(?::(\d{1,5}))?$/;

/**
 * Reads "user@host:port" and its variants; null for anything else. A bare
 * word (no user, no port, no dot or colon) is a host's label, not a target.
 */
export function parseTarget(text: string, defaultUser = ""): QuickTarget | null {
  const match = TARGET.exec(text.trim());
  if (!match) return null;
  const [, userPart, hostPart = "", portText] = match;
  const username = userPart ?? defaultUser;
  const port = portText === undefined ? 22 : Number(portText);
  const bare = userPart === undefined && portText === undefined && !/[.:]/.test(hostPart);
  if (username === "" || bare || port < 1 || port > 65535) return null;
  const address = hostPart.startsWith("[") && hostPart.endsWith("]") ? hostPart.slice(1, -1) : hostPart;
  return { username, address, port };
}

export function targetLabel(target: QuickTarget): string {
  const address = target.address.includes(":") ? `[${target.address}]` : target.address;
  return `${target.username}@${address}${target.port === 22 ? "" : `:${target.port}`}`;
}
