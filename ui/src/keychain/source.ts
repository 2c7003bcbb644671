import type { KeyFormat, KeyInspection, KeySource } from "../api";

export type SourceMode = "file" | "paste";

/** The source the import would read now, or null while there is none. */
export function currentSource(mode: SourceMode, path: string | null, text: string): KeySource | null {
  if (mode === "file") return path === null ? null : { path };
  // The pasted text goes as it is: the back end skips what surrounds the key.
  return text.trim() === "" ? null : { text };
}

/** What follows the last "/" or "\\" of a path, extension kept. */
export function fileBaseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

export function isImportable(format: KeyFormat): boolean {
  return format !== "publicKey" && format !== "unknown";
}

/** The outcome of one inspection, remembered with the source it was made for. */
export type Inspection = { source: string } & ({ ok: true; result: KeyInspection } | { ok: false; message: string });
