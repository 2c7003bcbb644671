import type { Bridge, Channel } from "./bridge";
import { postCommand, takeEarly } from "./early";
import { FrameReader, frameContent, type FrameContent } from "./frames";

// The bridge of the desktop window: fetch to the page's own origin
// (docs/wire.md). The same page runs in a browser against a test back end
// that answers the same requests.

async function readAnswer(response: Response): Promise<unknown> {
  const text = await response.text();
  let body: unknown = text;
  try {
    body = text === "" ? null : JSON.parse(text);
  } catch {
    body = text;
  }
  if (response.ok) return body;
  if (response.status === 400) throw body;
  throw new Error(typeof body === "string" && body !== "" ? body : `The back end answered ${response.status}.`);
}

/** Reads a framed stream until it ends or is aborted. */
async function readStream(
  url: string,
  signal: AbortSignal,
  onFrame: (content: FrameContent) => void,
  onOpen?: () => void,
): Promise<void> {
  const response = await fetch(url, { signal, cache: "no-store" });
  if (!response.ok || !response.body) throw new Error(`The stream ${url} answered ${response.status}.`);
  onOpen?.();
  const reader = response.body.getReader();
  const frames = new FrameReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return;
    for (const frame of frames.push(value)) {
      const content = frameContent(frame);
      if (content) onFrame(content);
    }
  }
}

class DesktopChannel implements Channel {
  readonly id = crypto.randomUUID();
  onmessage: ((message: FrameContent) => void) | null = null;
  private readonly abort = new AbortController();

  constructor() {
    // Opened before terminal_open is sent; the back end keeps what arrives
    // before the stream is attached.
    readStream(`/channel/${this.id}`, this.abort.signal, (content) => this.onmessage?.(content)).catch(() => {
      // The channel ended: the terminal was closed or the page aborted it.
    });
  }

  toJSON(): string {
    return this.id;
  }

  close(): void {
    this.abort.abort();
  }
}

type Listener = (payload: unknown) => void;

/** One events stream for the page's whole life, shared by every listener. */
class EventStream {
  private readonly listeners = new Map<string, Set<Listener>>();
  private opening: Promise<void> | null = null;

  listen(event: string, handler: Listener): Promise<() => void> {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    const entry: Listener = (payload) => handler(payload);
    set.add(entry);
    return this.open().then(
      () => () => {
        this.listeners.get(event)?.delete(entry);
      },
      (failure: unknown) => {
        this.listeners.get(event)?.delete(entry);
        throw failure;
      },
    );
  }

  private open(): Promise<void> {
    if (this.opening) return this.opening;
    this.opening = new Promise<void>((resolve, reject) => {
      let opened = false;
      readStream(
        "/events",
        new AbortController().signal,
        (content) => {
          if (content.kind !== "json") return;
          const message = content.value as { event?: unknown; payload?: unknown } | null;
          if (typeof message?.event !== "string") return;
          for (const listener of [...(this.listeners.get(message.event) ?? [])]) listener(message.payload);
        },
        () => {
          opened = true;
          resolve();
        },
      ).then(
        () => this.reopenLater(),
        (failure: unknown) => {
          if (opened) this.reopenLater();
          else {
            this.opening = null;
            reject(failure);
          }
        },
      );
    });
    return this.opening;
  }

  // The stream only ends when the back end goes away or restarts its side;
  // listening goes on once it answers again.
  private reopenLater(): void {
    this.opening = null;
    setTimeout(() => {
      this.open().catch(() => this.reopenLater());
    }, 1000);
  }
}

export class DesktopBridge implements Bridge {
  private readonly events = new EventStream();

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    const response = await (takeEarly(command, args) ?? postCommand(command, args));
    return readAnswer(response);
  }

  async invokeRaw(command: string, body: Uint8Array, headers: Record<string, string>): Promise<unknown> {
    const response = await fetch(`/ipc/${command}`, {
      method: "POST",
      headers: { "Content-Type": "application/octet-stream", ...headers },
      body: body as BodyInit,
    });
    return readAnswer(response);
  }

  createChannel(): Channel {
    return new DesktopChannel();
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    return this.events.listen(event, handler);
  }

  plugin(name: string, args: Record<string, unknown>): Promise<unknown> {
    return this.invoke(`plugin:${name}`, args);
  }

  isDesktop(): boolean {
    return window.location.protocol === "zevrol:";
  }
}
