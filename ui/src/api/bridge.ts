// The road between UiApi and the back end. The desktop form speaks the
// window's wire (docs/wire.md); tests use the fake form (fake.ts).

import type { FrameContent } from "./frames";

/** One terminal's channel. It is sent inside the arguments as a reference. */
export interface Channel {
  readonly id: string;
  /** Each frame as it arrives: output bytes, or a JSON status. */
  onmessage: ((message: FrameContent) => void) | null;
  /** The form in which the channel travels inside the JSON arguments. */
  toJSON(): string;
  close(): void;
}

export interface Bridge {
  /** A JSON command. Rejects with the back end's rejection value as it came. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** A command with a raw byte body and request headers. */
  invokeRaw(command: string, body: Uint8Array, headers: Record<string, string>): Promise<unknown>;
  createChannel(): Channel;
  /** Listens to a named event; resolves to the stop operation. */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  /** A platform helper of the window (clipboard, file dialog, links, theme). */
  plugin(name: string, args: Record<string, unknown>): Promise<unknown>;
  isDesktop(): boolean;
}

let current: Bridge | null = null;
let makeDefault: (() => Bridge) | null = null;

/** Sets the bridge every later call goes through (start-up and tests). */
export function setBridge(bridge: Bridge): void {
  current = bridge;
}

/** Registers how the bridge is made when none was set. */
export function setDefaultBridge(factory: () => Bridge): void {
  makeDefault = factory;
}

export function getBridge(): Bridge {
  if (current) return current;
  if (!makeDefault) throw new Error("No back-end bridge is set.");
  current = makeDefault();
  return current;
}
