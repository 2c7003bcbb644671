import { useRef, type CSSProperties } from "react";
import { layoutGeometry, useTabsStore, type Divider, type Rect, type Tab } from "../stores";
import { TerminalPane } from "../terminal";
import { PaneDivider } from "./PaneDivider";
import { paneMenuEntries } from "./paneMenu";

const INNER_EDGE = 0.5; // px: neighbours sit one pixel apart, the hairline shows between them

/** A pane's place in percent, each edge inside the view drawn half a pixel inwards. */
export function paneStyle(rect: Rect): CSSProperties {
  const inset = (inside: boolean) => (inside ? INNER_EDGE : 0);
  const left = inset(rect.left > 0);
  const top = inset(rect.top > 0);
  const right = inset(rect.left + rect.width < 99.99);
  const bottom = inset(rect.top + rect.height < 99.99);
  return {
    left: `calc(${rect.left}% + ${left}px)`,
    top: `calc(${rect.top}% + ${top}px)`,
    width: `calc(${rect.width}% - ${left + right}px)`,
    height: `calc(${rect.height}% - ${top + bottom}px)`,
  };
}

/** The split's ratio for a pointer at (x, y) over a view at `view`; the store keeps it within 0.1 and 0.9. */
export function dividerRatio(divider: Divider, view: { left: number; top: number; width: number; height: number }, x: number, y: number): number {
  const { area } = divider;
  if (divider.dir === "row") return (((x - view.left) / view.width) * 100 - area.left) / area.width;
  return (((y - view.top) / view.height) * 100 - area.top) / area.height;
}

/** The panes of a terminal tab, each placed at its rectangle of the layout, with a divider on every split. */
export function SplitView({ tab }: { tab: Extract<Tab, { kind: "terminal" }> }) {
  const { panes, dividers } = layoutGeometry(tab.layout);
  const view = useRef<HTMLDivElement>(null);
  const resize = (divider: Divider, ratio: number) => useTabsStore.getState().resize(tab.id, divider.id, ratio);
  return (
    <div ref={view} className="relative h-full overflow-hidden bg-hairline">
      {panes.map(({ id, rect }) => (
        <div key={id} className="absolute bg-canvas" style={paneStyle(rect)}>
          <TerminalPane tabId={tab.id} sessionId={id} active={tab.activePane === id} alone={panes.length === 1} menu={paneMenuEntries} />
        </div>
      ))}
      {dividers.map((d) => (
        <PaneDivider
          key={d.id}
          divider={d}
          onMove={(x, y) => {
            // Measured at every movement: the window may change size during a drag.
            const box = view.current?.getBoundingClientRect();
            if (box && box.width > 0 && box.height > 0) resize(d, dividerRatio(d, box, x, y));
          }}
          onReset={() => resize(d, 0.5)}
        />
      ))}
    </div>
  );
}
