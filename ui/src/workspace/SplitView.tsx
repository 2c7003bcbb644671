import { layoutGeometry, type Tab } from "../stores";
import { TerminalPane } from "../terminal";
import { paneMenuEntries } from "./paneMenu";

/** The panes of a terminal tab, each placed at its rectangle of the layout. */
export function SplitView({ tab }: { tab: Extract<Tab, { kind: "terminal" }> }) {
  const { panes, dividers } = layoutGeometry(tab.layout);
  return (
    <div className="relative h-full">
      {panes.map(({ id, rect }) => (
        <div
          key={id}
          className="absolute"
          style={{ left: `${rect.left}%`, top: `${rect.top}%`, width: `${rect.width}%`, height: `${rect.height}%` }}
        >
          <TerminalPane tabId={tab.id} sessionId={id} active={tab.activePane === id} alone={panes.length === 1} menu={paneMenuEntries} />
        </div>
      ))}
      {dividers.map((d) => (
        <div
          key={d.id}
          aria-hidden="true"
          className="absolute bg-hairline"
          style={
            d.dir === "row"
              ? { left: `${d.at}%`, top: `${d.area.top}%`, height: `${d.area.height}%`, width: 1 }
              : { top: `${d.at}%`, left: `${d.area.left}%`, width: `${d.area.width}%`, height: 1 }
          }
        />
      ))}
    </div>
  );
}
