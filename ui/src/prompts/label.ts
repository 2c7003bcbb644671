import { texts } from "../text";

/** "host" on port 22, else "host:port"; IPv6 addresses get no brackets. */
export function serverLabel(address: string, port: number): string {
  return port === 22 ? address : `${address}:${port}`;
}

/** A field's label trimmed, with one trailing colon removed; "Password" when nothing is left. */
export function fieldLabel(label: string): string {
  const trimmed = label.trim();
  const bare = trimmed.endsWith(":") ? trimmed.slice(0, -1) : trimmed;
  return bare === "" ? texts.prompts.password : bare;
}
