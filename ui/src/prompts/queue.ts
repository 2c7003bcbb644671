import { UiApi, type Answer, type Prompt } from "../api";
import { createStore } from "../stores/registry";

// Questions of the back end waiting for the person, oldest first. They
// outlive a lock: the head is shown again after unlocking.

interface PromptQueueState {
  queue: Prompt[];
  add: (prompt: Prompt) => void;
  withdraw: (id: string) => void;
  answer: (id: string, answer: Answer) => void;
}

export const usePromptQueue = createStore<PromptQueueState>((set, get) => ({
  queue: [],
  add: (prompt) => set((s) => ({ queue: [...s.queue, prompt] })),
  withdraw: (id) => set((s) => (s.queue.some((p) => p.id === id) ? { queue: s.queue.filter((p) => p.id !== id) } : s)),
  answer: (id, answer) => {
    get().withdraw(id);
    // The prompt is gone from the page either way: a late or refused answer changes nothing.
    UiApi.promptAnswer(id, answer).catch(() => {});
  },
}));
