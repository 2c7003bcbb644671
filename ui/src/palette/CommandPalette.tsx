import { ChevronRight, Search, SquareTerminal } from "lucide-react";
import { Fragment, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { useHostsStore } from "../hosts";
import { ColorMark, UserText, classNames, useTrapFocus } from "../kit";
import { useSettingsStore, useUiStore } from "../stores";
import { texts } from "../text";
import { paletteItems, paletteResults, type PaletteItem, type PaletteSection } from "./paletteItems";

const sectionTitles: Record<PaletteSection, string> = {
  hosts: texts.palette.groups.hosts,
  terminal: texts.palette.groups.terminal,
  actions: texts.palette.groups.actions,
};

function ItemIcon({ icon }: { icon: PaletteItem["icon"] }) {
  if (icon.kind === "color") return <ColorMark color={icon.color} />;
  if (icon.kind === "terminal") return <SquareTerminal className="size-icon text-ink-subtle" aria-hidden="true" />;
  return <ChevronRight className="size-icon text-ink-subtle" aria-hidden="true" />;
}

/** The modal search over hosts and commands, with quick connect; each opening starts afresh. */
export function CommandPalette() {
  const hosts = useHostsStore((s) => s.hosts);
  const groups = useHostsStore((s) => s.groups);
  const defaultUser = useSettingsStore((s) => s.defaultUser);
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const box = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const close = () => useUiStore.getState().setPalette(false);
  useTrapFocus(box, close);

  // Availability is read when the items are built: on opening and when the hosts change.
  const items = useMemo(() => paletteItems(hosts, groups), [hosts, groups]);
  const results = useMemo(() => paletteResults(items, query, defaultUser), [items, query, defaultUser]);
  const current = results.length === 0 ? -1 : Math.min(selected, results.length - 1);
  const currentItem = current < 0 ? undefined : results[current];
  const currentId = currentItem ? `palette-${currentItem.id}` : undefined;

  useLayoutEffect(() => {
    if (currentId) document.getElementById(currentId)?.scrollIntoView?.({ block: "nearest" });
  }, [currentId, results]);

  const run = (item: PaletteItem) => {
    close();
    item.run();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (results.length === 0) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      setSelected((current + step + results.length) % results.length);
    } else if (event.key === "Enter") {
      event.preventDefault();
      if (currentItem) run(currentItem);
    }
  };

  return createPortal(
    <div
      className="dialog-scrim fade-in fixed inset-0 z-50 flex justify-center px-6 pt-[12vh]"
      onMouseDown={(event) => {
        if (!box.current?.contains(event.target as Node)) close();
      }}
    >
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={texts.palette.label}
        className="layer flex max-h-[60vh] w-full max-w-dialog flex-col self-start overflow-hidden rounded-lg"
      >
        <div className="flex items-center gap-2 border-b border-hairline px-4">
          <Search className="size-icon shrink-0 text-ink-subtle" aria-hidden="true" />
          <input
            data-autofocus=""
            // The box is the focus mark of the one field it holds.
            data-no-ring=""
            role="combobox"
            aria-expanded="true"
            aria-controls="palette-list"
            aria-activedescendant={currentId}
            aria-label={texts.palette.label}
            placeholder={texts.palette.placeholder}
            spellCheck={false}
            autoComplete="off"
            className="h-12 min-w-0 flex-1 bg-transparent text-title-lg outline-none placeholder:text-ink-subtle"
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setSelected(0);
            }}
            onKeyDown={onKeyDown}
          />
        </div>
        <div ref={list} id="palette-list" role="listbox" aria-label={texts.palette.label} className="min-h-0 overflow-y-auto p-2">
          {results.length === 0 && <div className="px-3 py-6 text-center text-ink-subtle">{texts.palette.empty}</div>}
          {results.map((item, index) => (
            <Fragment key={`${item.section}:${item.id}`}>
              {results[index - 1]?.section !== item.section && (
                <div role="presentation" className="table-head px-3 pt-2 pb-1">
                  {sectionTitles[item.section]}
                </div>
              )}
              <div
                id={`palette-${item.id}`}
                role="option"
                aria-selected={index === current}
                className={classNames(
                  "flex h-row cursor-pointer items-center gap-3 rounded-sm px-3",
                  index === current ? "bg-surface-3 text-ink" : "text-ink-muted",
                )}
                onMouseMove={() => index !== current && setSelected(index)}
                onClick={() => run(item)}
              >
                <ItemIcon icon={item.icon} />
                <UserText className="shrink-0" text={item.label} />
                {item.detail && <span className="min-w-0 flex-1 truncate text-meta text-ink-subtle">{item.detail}</span>}
                {!item.detail && <span className="flex-1" />}
                {item.hint && <kbd className="kbd">{item.hint}</kbd>}
              </div>
            </Fragment>
          ))}
        </div>
      </div>
    </div>,
    document.body,
  );
}
