import type { CommandError } from "./types";

// Values under these argument names travel byte for byte: secrets, paths,
// commands to run (a host's start-up command too) and raw values. "current",
// "new", "value", "firstCommand", "startupCommand", "text" and "content" must
// be the whole name.
const EXEMPT = /^(?:pass|current$|new$|answer|value$|path|local|remote|firstCommand$|startupCommand$|text$|content$)/i;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== "object") return false;
  const proto: unknown = Object.getPrototypeOf(value);
  return proto === Object.prototype;
}

function normalizeUnder(key: string, value: unknown): unknown {
  if (EXEMPT.test(key)) return value;
  if (typeof value === "string") return value.normalize("NFC");
  if (Array.isArray(value)) return value.map((item) => normalizeUnder("", item));
  if (isPlainObject(value)) {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) out[k] = normalizeUnder(k, v);
    return out;
  }
  return value;
}

/** Brings every text of a command's arguments to NFC, except under exempt names. */
export function normalizeArgs<T>(args: T): T {
  return normalizeUnder("", args) as T;
}

/** Any rejection value as {code, message}; "unknown" for anything but a CommandError. */
export function normalizeError(failure: unknown): CommandError {
  if (failure !== null && typeof failure === "object" && "code" in failure && "message" in failure) {
    const { code, message } = failure as { code: unknown; message: unknown };
    return { code: String(code), message: String(message) };
  }
  if (failure instanceof Error) return { code: "unknown", message: failure.message };
  return { code: "unknown", message: String(failure) };
}

/** The message of any failure, for showing why something failed. */
export function errorMessage(failure: unknown): string {
  return normalizeError(failure).message;
}
