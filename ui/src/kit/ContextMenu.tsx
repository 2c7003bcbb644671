import { Check, MoreHorizontal } from "lucide-react";
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
} from "react";
import { createPortal } from "react-dom";
import { IconButton } from "./Button";
import { showBidiControls } from "../text";
import { classNames } from "./classNames";

export type MenuEntry =
  | "separator"
  | {
      label: string;
      icon?: ReactNode;
      hint?: string;
      checked?: boolean;
      disabled?: boolean;
      danger?: boolean;
      onSelect: () => void;
    };

export interface MenuPosition {
  x: number;
  y: number;
  alignRight?: boolean;
}

const EDGE = 8;

/** Where a menu of that size goes so that it stays inside the window. */
export function placeMenu(
  position: MenuPosition,
  size: { width: number; height: number },
  window: { width: number; height: number },
): { left: number; top: number } {
  const wanted = position.alignRight ? position.x - size.width : position.x;
  const left = Math.max(EDGE, Math.min(wanted, window.width - size.width - EDGE));
  const top =
    position.y + size.height + EDGE > window.height ? Math.max(EDGE, position.y - size.height) : position.y;
  return { left, top };
}

export interface ContextMenuProps {
  position: MenuPosition;
  entries: MenuEntry[];
  onClose: () => void;
  label: string;
}

export function ContextMenu({ position, entries, onClose, label }: ContextMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const [placed, setPlaced] = useState<{ left: number; top: number } | null>(null);
  const before = useRef<Element | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  const items = () => Array.from(menu.current?.querySelectorAll<HTMLElement>('[data-menu-item]:not([aria-disabled="true"])') ?? []);

  useLayoutEffect(() => {
    const el = menu.current;
    if (!el) return;
    const rect = el.getBoundingClientRect();
    setPlaced(placeMenu(position, rect, { width: window.innerWidth, height: window.innerHeight }));
  }, [position]);

  // A hidden element takes no focus: the first entry gets it once the menu is placed and shown.
  useEffect(() => {
    if (placed && !menu.current?.contains(document.activeElement)) items()[0]?.focus();
  }, [placed]);

  useEffect(() => {
    before.current = document.activeElement;
    const close = () => closeRef.current();
    const onPointer = (event: PointerEvent) => {
      if (!menu.current?.contains(event.target as Node)) close();
    };
    window.addEventListener("pointerdown", onPointer, true);
    window.addEventListener("blur", close);
    window.addEventListener("resize", close);
    const previous = before;
    return () => {
      window.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("blur", close);
      window.removeEventListener("resize", close);
      const active = document.activeElement;
      const focusLost = !active || active === document.body || !active.isConnected;
      if (focusLost && previous.current instanceof HTMLElement && previous.current.isConnected) {
        previous.current.focus();
      }
    };
  }, []);

  const choose = (entry: Exclude<MenuEntry, "separator">) => {
    if (entry.disabled) return;
    // Focus goes back before the action, which may move it elsewhere.
    const back = before.current;
    closeRef.current();
    if (back instanceof HTMLElement && back.isConnected) back.focus();
    entry.onSelect();
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    event.stopPropagation();
    const list = items();
    const at = list.indexOf(document.activeElement as HTMLElement);
    const move = (index: number) => list[(index + list.length) % list.length]?.focus();
    switch (event.key) {
      case "ArrowDown":
        event.preventDefault();
        move(at + 1);
        return;
      case "ArrowUp":
        event.preventDefault();
        move(at < 0 ? -1 : at - 1);
        return;
      case "Home":
        event.preventDefault();
        move(0);
        return;
      case "End":
        event.preventDefault();
        move(-1);
        return;
      case "Escape":
      case "Tab": {
        event.preventDefault();
        const back = before.current;
        closeRef.current();
        if (back instanceof HTMLElement && back.isConnected) back.focus();
        return;
      }
    }
    if (event.key.length === 1 && event.key !== " " && !event.ctrlKey && !event.metaKey && !event.altKey) {
      const letter = event.key.toLowerCase();
      for (let step = 1; step <= list.length; step++) {
        const candidate = list[(at + step + list.length) % list.length];
        if (candidate?.textContent?.trim().toLowerCase().startsWith(letter)) {
          candidate.focus();
          break;
        }
      }
    }
  };

  return createPortal(
    <div
      ref={menu}
      role="menu"
      aria-label={label}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
      className="layer fixed z-[60] max-h-[80vh] min-w-menu max-w-menu overflow-y-auto rounded-md p-1"
      style={placed ? { left: placed.left, top: placed.top } : { left: 0, top: 0, visibility: "hidden" }}
    >
      {entries.map((entry, index) =>
        entry === "separator" ? (
          <div key={`sep-${index}`} role="separator" className="mx-1 my-1 h-px bg-hairline" />
        ) : (
          <div
            key={`${entry.label}-${index}`}
            data-menu-item=""
            role={entry.checked === undefined ? "menuitem" : "menuitemradio"}
            aria-checked={entry.checked}
            aria-disabled={entry.disabled || undefined}
            tabIndex={-1}
            onPointerMove={(e) => {
              if (!entry.disabled) (e.currentTarget as HTMLElement).focus();
            }}
            onClick={() => choose(entry)}
            onKeyDown={(e) => {
              if (e.key === "Enter" || e.key === " ") {
                e.preventDefault();
                choose(entry);
              }
            }}
            className={classNames(
              "row-btn min-h-row cursor-default outline-none focus:bg-surface-3 focus:text-ink",
              entry.danger && "text-critical-ink",
              entry.disabled && "opacity-50",
            )}
          >
            <span className="flex size-icon items-center justify-center">{entry.icon}</span>
            <bdi className="min-w-0 flex-1 truncate">{showBidiControls(entry.label)}</bdi>
            {entry.checked && <Check className="size-icon" aria-hidden="true" />}
            {entry.hint && <span className="text-meta text-ink-subtle">{entry.hint}</span>}
          </div>
        ),
      )}
    </div>,
    document.body,
  );
}

/** A right-click handler and the menu it opens at the pointer. */
export function useContextMenu(label: string, entries: () => MenuEntry[]) {
  const [position, setPosition] = useState<MenuPosition | null>(null);
  const onContextMenu = useCallback((event: ReactMouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    setPosition({ x: event.clientX, y: event.clientY });
  }, []);
  const menu = position ? (
    <ContextMenu position={position} entries={entries()} label={label} onClose={() => setPosition(null)} />
  ) : null;
  return { onContextMenu, menu };
}

export function MenuButton({ label, entries, children }: { label: string; entries: () => MenuEntry[]; children?: ReactNode }) {
  const [position, setPosition] = useState<MenuPosition | null>(null);
  return (
    <>
      <IconButton
        label={label}
        aria-haspopup="menu"
        aria-expanded={position !== null}
        onClick={(event) => {
          event.stopPropagation();
          const rect = event.currentTarget.getBoundingClientRect();
          setPosition({ x: rect.right, y: rect.bottom + 4, alignRight: true });
        }}
      >
        {children ?? <MoreHorizontal className="size-icon" aria-hidden="true" />}
      </IconButton>
      {position && <ContextMenu position={position} entries={entries()} label={label} onClose={() => setPosition(null)} />}
    </>
  );
}
