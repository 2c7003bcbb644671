import { useEffect, useRef, type RefObject } from "react";

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function isShown(element: HTMLElement, surface: HTMLElement): boolean {
  for (let node: HTMLElement | null = element; node && node !== surface.parentElement; node = node.parentElement) {
    if (node.hidden) return false;
    const style = window.getComputedStyle(node);
    if (style.display === "none" || style.visibility === "hidden") return false;
  }
  return true;
}

export function focusableIn(surface: HTMLElement): HTMLElement[] {
  return Array.from(surface.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => el.tabIndex !== -1 || el.getAttribute("tabindex") === null,
  );
}

/**
 * Makes a surface modal for the keyboard: the first focus goes inside, Tab
 * and Shift+Tab wrap at its ends, Escape runs the latest action and goes no
 * further, and the focus returns where it was when the surface goes away.
 * Returns the routine that undoes it.
 */
export function trapFocus(surface: HTMLElement, escape: () => (() => void) | undefined): () => void {
  const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  if (!surface.contains(document.activeElement)) {
    const target =
      surface.querySelector<HTMLElement>("[data-autofocus]") ?? focusableIn(surface)[0] ?? surface;
    target.focus();
  }

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      event.preventDefault();
      escape()?.();
      return;
    }
    if (event.key !== "Tab") return;
    const active = document.activeElement;
    const candidates = focusableIn(surface).filter((el) => el === active || isShown(el, surface));
    const first = candidates[0];
    const last = candidates[candidates.length - 1];
    if (!first || !last) return;
    if (event.shiftKey && (active === first || active === surface)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (active === last || active === surface)) {
      event.preventDefault();
      first.focus();
    }
  };
  surface.addEventListener("keydown", onKeyDown);

  return () => {
    surface.removeEventListener("keydown", onKeyDown);
    if (before && before.isConnected) before.focus();
  };
}

/** `trapFocus` for a component's surface, for as long as it is mounted. */
export function useTrapFocus(ref: RefObject<HTMLElement | null>, onEscape: (() => void) | undefined): void {
  const escape = useRef(onEscape);
  useEffect(() => {
    escape.current = onEscape;
  });
  useEffect(() => {
    const surface = ref.current;
    if (!surface) return;
    return trapFocus(surface, () => escape.current);
  }, [ref]);
}

/** A modal dialog (or the palette) is open: it keeps the keys and the focus. */
export function modalOpen(): boolean {
  return document.querySelector('[aria-modal="true"]') !== null;
}

let activity = 0;
let watching = false;

/**
 * A count of presses, typing and focus moves. A focus asked for earlier and
 * given later (once code has loaded) compares it to tell whether the person
 * has moved on in the meantime.
 */
export function userActivity(): number {
  if (!watching) {
    watching = true;
    for (const type of ["keydown", "pointerdown", "input", "focusin"]) document.addEventListener(type, () => activity++, true);
  }
  return activity;
}

/** The element takes typed text: a text field, a list box or an editable region. */
export function isTextEntry(element: Element | null): boolean {
  if (!(element instanceof HTMLElement)) return false;
  if (element.isContentEditable || element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement) return true;
  return element instanceof HTMLInputElement && !["button", "checkbox", "radio", "submit", "reset", "range", "color", "file"].includes(element.type);
}
