import { FileInput, FolderPlus, KeyRound, Lock, PanelLeftClose, Plus, Search, Server, Settings, TerminalSquare, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { commandHint, runCommand } from "../../commands";
import { AppIcon, Button, EmptyState, ErrorState, IconButton, LoadingState, MenuButton, classNames } from "../../kit";
import { useSettingsStore, useTabsStore, useUiStore } from "../../stores";
import { texts } from "../../text";
import { useHostsStore } from "../store";
import { parseTarget, targetLabel } from "../target";
import { searchHosts } from "../tree";
import { HostTree } from "./HostTree";
import { SidebarPageLink } from "./SidebarPageLink";

const icon = (Icon: typeof Plus) => <Icon className="size-icon" aria-hidden="true" />;

/** The left column: header, search or quick connect, the host tree and the page links. */
export function Sidebar() {
  const [query, setQuery] = useState("");
  const search = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const defaultUser = useSettingsStore((s) => s.defaultUser);
  const hosts = useHostsStore((s) => s.hosts);
  const groups = useHostsStore((s) => s.groups);
  const status = useHostsStore((s) => s.status);
  const error = useHostsStore((s) => s.error);
  const searchFocus = useUiStore((s) => s.searchFocus);

  const target = useMemo(() => parseTarget(query, defaultUser), [query, defaultUser]);
  const results = useMemo(
    () => (query.trim() === "" ? null : searchHosts(hosts, groups, query)),
    [hosts, groups, query],
  );

  useEffect(() => {
    if (searchFocus > 0) {
      search.current?.focus();
      search.current?.select();
    }
  }, [searchFocus]);

  const quickConnect = () => {
    if (!target) return;
    useTabsStore.getState().openTerminal({ kind: "quick", ...target }, targetLabel(target));
    setQuery("");
  };

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape") {
      // Emptying the search is all Escape does here.
      event.preventDefault();
      setQuery("");
    } else if (event.key === "Enter") {
      event.preventDefault();
      const first = results?.[0];
      if (target) quickConnect();
      else if (first) {
        useTabsStore.getState().openHost(first);
        setQuery("");
      }
    } else if (event.key === "ArrowDown") {
      event.preventDefault();
      list.current?.querySelector<HTMLElement>('[role="tree"] [tabindex="0"]')?.focus();
    }
  };

  let content: ReactNode;
  if (status === "idle" || status === "loading") content = <LoadingState />;
  else if (status === "error")
    content = <ErrorState title={texts.hosts.loadFailed} error={error} onRetry={() => void useHostsStore.getState().load()} />;
  else if (hosts.length === 0 && groups.length === 0)
    content = target ? null : (
      <EmptyState
        icon={<Server className="size-icon-xl text-ink-subtle" aria-hidden="true" />}
        title={texts.hosts.emptyTitle}
        detail={texts.hosts.emptyDetail}
        actions={
          <>
            <Button size="sm" onClick={() => runCommand("addHost")}>
              {texts.hosts.add}
            </Button>
            <Button size="sm" onClick={() => runCommand("importConfig")}>
              {texts.hosts.import}
            </Button>
          </>
        }
      />
    );
  else if (results !== null && results.length === 0)
    content = target ? null : <p className="px-2 py-3 text-ink-subtle">{texts.hosts.noMatch(query.trim())}</p>;
  else content = <HostTree results={results} />;

  return (
    <aside className="flex w-sidebar shrink-0 flex-col border-r border-hairline bg-surface-1">
      <div className="flex h-tabbar shrink-0 items-center gap-2 pr-1.5 pl-3">
        <AppIcon size={20} />
        <span className="min-w-0 flex-1 truncate text-title font-semibold">{texts.common.appName}</span>
        <MenuButton
          label={texts.hosts.add}
          entries={() => [
            { label: texts.hosts.add, icon: icon(Server), onSelect: () => runCommand("addHost") },
            { label: texts.hosts.addGroup, icon: icon(FolderPlus), onSelect: () => runCommand("addGroup") },
            { label: texts.hosts.import, icon: icon(FileInput), onSelect: () => runCommand("importConfig") },
          ]}
        >
          {icon(Plus)}
        </MenuButton>
        <IconButton label={texts.nav.collapse} hint={commandHint("sidebar")} onClick={() => runCommand("sidebar")}>
          {icon(PanelLeftClose)}
        </IconButton>
      </div>
      <div className="relative shrink-0 px-3 pb-2">
        <Search className="pointer-events-none absolute top-2.5 left-5.5 size-icon text-ink-subtle" aria-hidden="true" />
        <input
          ref={search}
          type="text"
          className={classNames("field pl-8", query !== "" && "pr-9")}
          placeholder={texts.hosts.search}
          aria-label={texts.hosts.searchLabel}
          spellCheck={false}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={onSearchKey}
        />
        {query !== "" && (
          <IconButton label={texts.hosts.clearSearch} className="absolute top-1 right-4" onClick={() => setQuery("")}>
            {icon(X)}
          </IconButton>
        )}
      </div>
      <div ref={list} className="flex min-h-0 flex-1 flex-col overflow-y-auto px-2">
        {target && (
          <button type="button" className="row-btn mb-1 shrink-0 items-start py-1.5" onClick={quickConnect}>
            <TerminalSquare className="mt-0.5 size-icon shrink-0" aria-hidden="true" />
            <span className="flex min-w-0 flex-col">
              <span className="truncate">{texts.hosts.quickConnect(targetLabel(target))}</span>
              <span className="text-meta text-ink-subtle">{texts.hosts.quickHint}</span>
            </span>
          </button>
        )}
        <div className="min-h-0 flex-1">{content}</div>
      </div>
      <nav aria-label={texts.nav.label} className="flex shrink-0 flex-col gap-0.5 border-t border-hairline p-2">
        <SidebarPageLink page="keychain" icon={icon(KeyRound)} label={texts.nav.keychain} />
        <SidebarPageLink page="settings" icon={icon(Settings)} label={texts.nav.settings} hint={commandHint("settings")} />
        <button type="button" className="row-btn" title={commandHint("lock")} onClick={() => runCommand("lock")}>
          <span className="text-ink-subtle">{icon(Lock)}</span>
          {texts.nav.lock}
        </button>
      </nav>
    </aside>
  );
}
