// A task of its own, run soon: a message the window posts to itself. WebKit
// carries a MessageChannel's messages through another process and clamps
// nested timers to 4 ms; the window's own message stays in the page, and is
// still a task, so frames, input and reads run between two of them.

const MARK = "zevrol:next-task";
const tasks: (() => void)[] = [];
let listening = false;

export function nextTask(task: () => void): void {
  if (!listening) {
    listening = true;
    window.addEventListener("message", (event) => {
      // Only our own tasks are queued: a stray message of the same text runs the next one early, no more.
      if (event.data !== MARK) return;
      event.stopImmediatePropagation();
      tasks.shift()?.();
    });
  }
  tasks.push(task);
  window.postMessage(MARK, "*");
}

/**
 * React's scheduler takes `setImmediate` when there is one, else a
 * MessageChannel: giving it this one keeps each render and effect flush from
 * waiting on another process. Call before React is read.
 */
export function provideSetImmediate(): void {
  const scope = globalThis as { setImmediate?: (callback: () => void) => void };
  if (typeof scope.setImmediate === "function") return;
  scope.setImmediate = (callback) => nextTask(callback);
}
