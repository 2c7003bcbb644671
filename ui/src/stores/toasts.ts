import { createStore } from "./registry";

export interface Toast {
  id: number;
  title: string;
  description?: string;
  variant: "info" | "error";
}

export type ToastRequest = Omit<Toast, "id" | "variant"> & { variant?: Toast["variant"] };

export const TOAST_LIFETIME_MS = 6000;
const MAX_TOASTS = 4;

let nextId = 1;

interface ToastState {
  toasts: Toast[];
  push: (toast: ToastRequest) => number;
  dismiss: (id: number) => void;
}

export const useToastStore = createStore<ToastState>((set, get) => ({
  toasts: [],
  push: (request) => {
    const toast: Toast = { ...request, id: nextId++, variant: request.variant ?? "info" };
    set({ toasts: [...get().toasts.slice(-(MAX_TOASTS - 1)), toast] });
    setTimeout(() => get().dismiss(toast.id), TOAST_LIFETIME_MS);
    return toast.id;
  },
  dismiss: (id) => {
    const toasts = get().toasts;
    if (toasts.some((t) => t.id === id)) set({ toasts: toasts.filter((t) => t.id !== id) });
  },
}));

export function showToast(toast: ToastRequest): number {
  return useToastStore.getState().push(toast);
}

/** An error toast titled with what failed, carrying the failure's message. */
export function showErrorToast(title: string, error?: unknown): number {
  let description = "";
  if (error !== null && typeof error === "object" && "message" in error) {
    description = String((error as { message: unknown }).message);
  } else if (error !== undefined && error !== null) {
    description = String(error);
  }
  return showToast(description === "" ? { title, variant: "error" } : { title, description, variant: "error" });
}
