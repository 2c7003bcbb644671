import type { Prompt } from "../api";
import { createStore } from "../stores/registry";

// Questions of the back end waiting for the person, oldest first. They
// outlive a lock: the head is shown again after unlocking.

interface PromptQueueState {
  prompts: Prompt[];
  add: (prompt: Prompt) => void;
  withdraw: (id: string) => void;
}

export const usePromptQueue = createStore<PromptQueueState>((set) => ({
  prompts: [],
  add: (prompt) =>
    set((s) => (s.prompts.some((p) => p.id === prompt.id) ? s : { prompts: [...s.prompts, prompt] })),
  withdraw: (id) =>
    set((s) => (s.prompts.some((p) => p.id === id) ? { prompts: s.prompts.filter((p) => p.id !== id) } : s)),
}));
