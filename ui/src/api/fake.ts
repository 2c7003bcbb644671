import type { Bridge, Channel } from "./bridge";
import type { FrameContent } from "./frames";

// A bridge for tests: it records every call and plays scripted answers,
// events and channel messages.

export type Handler = (args: Record<string, unknown>) => unknown;

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
  body?: Uint8Array;
  headers?: Record<string, string>;
}

export class FakeChannel implements Channel {
  onmessage: ((message: FrameContent) => void) | null = null;
  closed = false;
  constructor(readonly id: string) {}
  toJSON(): string {
    return this.id;
  }
  close(): void {
    this.closed = true;
  }
  /** Delivers output bytes as the back end would. */
  sendBytes(data: Uint8Array): void {
    this.onmessage?.({ kind: "bytes", data });
  }
  /** Delivers a JSON message (a status) as the back end would. */
  sendJson(value: unknown): void {
    this.onmessage?.({ kind: "json", value });
  }
}

/** A rejection as the back end sends it: a CommandError or a plain text. */
export class Rejection {
  constructor(readonly value: unknown) {}
}

export class FakeBridge implements Bridge {
  readonly calls: RecordedCall[] = [];
  readonly channels: FakeChannel[] = [];
  /** Event names in the order they were subscribed. */
  readonly subscriptions: string[] = [];
  desktop = false;
  private readonly handlers = new Map<string, Handler>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private nextChannel = 1;

  /** Scripts a command: a function of the arguments, or a fixed result. A thrown value or a `Rejection` rejects. */
  // Two signatures so that a handler's arguments are typed in the tests.
  on(command: string, answer: Handler): this;
  // eslint-disable-next-line @typescript-eslint/unified-signatures
  on(command: string, answer: unknown): this;
  on(command: string, answer: unknown): this {
    this.handlers.set(command, typeof answer === "function" ? (answer as Handler) : () => answer);
    return this;
  }

  /** Scripts a command to reject with the given value. */
  reject(command: string, value: unknown): this {
    return this.on(command, () => new Rejection(value));
  }

  commands(): string[] {
    return this.calls.map((call) => call.command);
  }

  callsOf(command: string): RecordedCall[] {
    return this.calls.filter((call) => call.command === command);
  }

  emit(event: string, payload: unknown): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) listener(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  private answer(command: string, args: Record<string, unknown>): Promise<unknown> {
    const handler = this.handlers.get(command);
    if (!handler) return Promise.reject(`Command ${command} not found`);
    return new Promise((resolve, reject) => {
      try {
        Promise.resolve(handler(args)).then((value) => {
          if (value instanceof Rejection) reject(value.value);
          else resolve(value);
        }, reject);
      } catch (failure) {
        reject(failure);
      }
    });
  }

  invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    return this.answer(command, args);
  }

  invokeRaw(command: string, body: Uint8Array, headers: Record<string, string>): Promise<unknown> {
    this.calls.push({ command, args: {}, body, headers });
    return this.answer(command, { body, headers });
  }

  createChannel(): Channel {
    const channel = new FakeChannel(`channel-${this.nextChannel++}`);
    this.channels.push(channel);
    return channel;
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    this.subscriptions.push(event);
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    const entry = (payload: unknown) => handler(payload);
    set.add(entry);
    return Promise.resolve(() => {
      this.listeners.get(event)?.delete(entry);
    });
  }

  plugin(name: string, args: Record<string, unknown>): Promise<unknown> {
    return this.invoke(`plugin:${name}`, args);
  }

  isDesktop(): boolean {
    return this.desktop;
  }
}
