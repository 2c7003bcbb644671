import { UiApi } from "../../api";
import { isConnected, useSessionsStore } from "../../stores";
import type { TerminalEntry } from "./entries";

// How what the person types reaches the shell: in order, one write at a time,
// with what was typed during a write sent together after it.

const encoder = new TextEncoder();

// A connected shell refuses input only while its queue is full (a server
// that reads nothing for now): what was typed waits here and is sent again,
// sooner at first, then at most once a second.
const INPUT_RETRY_FIRST_MS = 50;
const INPUT_RETRY_MAX_MS = 1000;

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Typed text, key sequences, pastes and terminal replies, sent as UTF-8. */
export function queueText(entry: TerminalEntry, text: string): void {
  queueInput(entry, encoder.encode(text));
}

/** Byte-valued reports: one byte per character. */
export function queueBinary(entry: TerminalEntry, text: string): void {
  queueInput(entry, Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xff));
}

function queueInput(entry: TerminalEntry, bytes: Uint8Array): void {
  if (entry.closed || bytes.length === 0) return;
  entry.input.push(bytes);
  if (!entry.writing) void sendLoop(entry);
}

function joined(chunks: Uint8Array[]): Uint8Array {
  if (chunks.length === 1 && chunks[0]) return chunks[0];
  const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

async function sendLoop(entry: TerminalEntry): Promise<void> {
  entry.writing = true;
  let retryIn = INPUT_RETRY_FIRST_MS;
  try {
    while (entry.input.length > 0 && !entry.closed) {
      const bytes = joined(entry.input.splice(0));
      let taken: boolean;
      try {
        taken = await UiApi.terminalWrite(entry.id, bytes);
      } catch {
        entry.input = [];
        return;
      }
      if (taken) {
        retryIn = INPUT_RETRY_FIRST_MS;
      } else if (isConnected(useSessionsStore.getState().sessions[entry.id])) {
        entry.input.unshift(bytes);
        await pause(retryIn);
        retryIn = Math.min(retryIn * 2, INPUT_RETRY_MAX_MS);
      } else {
        entry.input = []; // no shell takes input now
      }
    }
  } finally {
    entry.writing = false;
  }
}
