import { FileInput, KeyRound, Plus, SquareTerminal } from "lucide-react";
import { runCommand } from "../commands";
import { useHostsStore } from "../hosts";
import { AppIcon, Button, ColorMark, UserText, shortcutLabel } from "../kit";
import { useTabsStore } from "../stores";
import { texts } from "../text";

const RECENT = 6;

/** What the content area shows while no tab is open. */
export function HomeScreen() {
  const hosts = useHostsStore((s) => s.hosts);
  // Newest first; a stable sort keeps the list's order for equal times.
  const recent = hosts
    .filter((h) => h.lastConnectedAt !== null)
    .sort((a, b) => (b.lastConnectedAt ?? 0) - (a.lastConnectedAt ?? 0))
    .slice(0, RECENT);
  return (
    <div className="h-full overflow-y-auto">
      <div className="mx-auto flex w-full max-w-dialog flex-col gap-6 px-6 py-12">
        <div className="flex items-center gap-3">
          <AppIcon size={40} />
          <h1 className="text-display font-semibold">{texts.home.title}</h1>
        </div>
        <div className="flex flex-wrap gap-2">
          <Button variant="primary" onClick={() => runCommand("addHost")}>
            <Plus className="size-icon" aria-hidden="true" />
            {texts.hosts.add}
          </Button>
          <Button onClick={() => runCommand("importConfig")}>
            <FileInput className="size-icon" aria-hidden="true" />
            {texts.hosts.import}
          </Button>
          <Button onClick={() => runCommand("keychain")}>
            <KeyRound className="size-icon" aria-hidden="true" />
            {texts.nav.keychain}
          </Button>
        </div>
        {recent.length > 0 && (
          <section aria-labelledby="home-recent" className="flex flex-col gap-2">
            <h2 id="home-recent" className="text-meta font-medium text-ink-subtle">
              {texts.home.recent}
            </h2>
            <div className="card flex flex-col p-1">
              {recent.map((host) => (
                <button key={host.id} type="button" className="row-btn" onClick={() => useTabsStore.getState().openHost(host)}>
                  <ColorMark color={host.color} />
                  <UserText className="truncate" text={host.label} />
                  <span className="min-w-0 flex-1 truncate font-mono text-meta text-ink-subtle">{`${host.username}@${host.address}`}</span>
                  <SquareTerminal className="size-icon shrink-0 text-ink-subtle" aria-hidden="true" />
                </button>
              ))}
            </div>
          </section>
        )}
        <p className="text-ink-subtle">{texts.home.hint(shortcutLabel("palette"))}</p>
      </div>
    </div>
  );
}
