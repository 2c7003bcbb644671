import type { Target, TerminalStatus } from "../api";
import { createStore } from "./registry";

/** One terminal session; its id is also its pane's id and the id given to terminal_open. */
export interface Session {
  id: string;
  target: Target;
  title: string;
  hostId: string | null;
  state: TerminalStatus;
  /** When waiting: the time of the next attempt (ms since the epoch); else null. */
  retryAt: number | null;
  /** Output arrived while the terminal was not on screen. */
  activity: boolean;
}

interface SessionsState {
  sessions: Record<string, Session>;
  add: (record: Pick<Session, "id" | "target" | "title" | "hostId">) => void;
  setState: (id: string, status: TerminalStatus) => void;
  setActivity: (id: string, flag: boolean) => void;
  remove: (id: string) => void;
}

export const useSessionsStore = createStore<SessionsState>((set, get) => ({
  sessions: {},
  add: (record) =>
    set((s) => ({
      sessions: { ...s.sessions, [record.id]: { ...record, state: { state: "connecting" }, retryAt: null, activity: false } },
    })),
  setState: (id, status) => {
    const session = get().sessions[id];
    if (!session) return; // a state that arrives after its session was closed
    const retryAt = status.state === "waiting" ? Date.now() + status.retryInSecs * 1000 : null;
    set((s) => ({ sessions: { ...s.sessions, [id]: { ...session, state: status, retryAt } } }));
  },
  setActivity: (id, flag) => {
    const session = get().sessions[id];
    if (!session || session.activity === flag) return;
    set((s) => ({ sessions: { ...s.sessions, [id]: { ...session, activity: flag } } }));
  },
  remove: (id) =>
    set((s) => {
      if (!(id in s.sessions)) return s;
      const { [id]: _gone, ...sessions } = s.sessions;
      return { sessions };
    }),
}));

export function isConnected(session: Session | undefined): boolean {
  return session?.state.state === "connected";
}

export function countConnected(sessions: Record<string, Session>): number {
  return Object.values(sessions).filter(isConnected).length;
}

/** A random version-4 UUID from the platform's cryptographic source. */
export function newId(): string {
  return crypto.randomUUID();
}

const firstCommands = new Map<string, string>();
let disposer: (id: string) => void = () => {};

export function rememberFirstCommand(id: string, command: string | undefined): void {
  if (command) firstCommands.set(id, command);
}

/** The first command of a session, given once: a later open never sends it again. */
export function takeFirstCommand(id: string): string | null {
  const command = firstCommands.get(id) ?? null;
  firstCommands.delete(id);
  return command;
}

/** The terminal engine's hook that runs whenever a session is disposed of. */
export function setSessionDisposer(hook: (id: string) => void): void {
  disposer = hook;
}

export function disposeSession(id: string): void {
  disposer(id);
  firstCommands.delete(id);
  useSessionsStore.getState().remove(id);
}
