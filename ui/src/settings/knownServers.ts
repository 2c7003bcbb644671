import type { KnownHost } from "../api";

/** How a known server is named: the address alone on port 22, else "{address}:{port}". */
export function serverLabel(host: Pick<KnownHost, "address" | "port">): string {
  return host.port === 22 ? host.address : `${host.address}:${host.port}`;
}
