import { TerminalSquare } from "lucide-react";
import { useState, type FormEvent } from "react";
import { parseTarget, targetLabel } from "../hosts";
import { TextInput } from "../kit";
import { useSettingsStore, useTabsStore } from "../stores";
import { texts } from "../text";

/** "user@host:port" typed and opened as a terminal; nothing is saved. */
export function QuickConnect() {
  const [text, setText] = useState("");
  const defaultUser = useSettingsStore((s) => s.defaultUser);
  const target = parseTarget(text, defaultUser);
  const connect = (event?: FormEvent) => {
    event?.preventDefault();
    if (!target) return;
    useTabsStore.getState().openTerminal({ kind: "quick", ...target }, targetLabel(target));
    setText("");
  };
  return (
    <form onSubmit={connect} className="flex flex-col gap-1 px-3 pb-2" role="search">
      <TextInput
        aria-label={texts.hosts.searchLabel}
        placeholder={texts.hosts.search}
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      {target && (
        <button type="submit" className="flex items-start gap-2 rounded-md px-2 py-1.5 text-left hover:bg-surface-3">
          <TerminalSquare className="mt-0.5 size-icon shrink-0" aria-hidden="true" />
          <span className="flex min-w-0 flex-col">
            <span className="truncate">{texts.hosts.quickConnect(targetLabel(target))}</span>
            <span className="text-meta text-ink-subtle">{texts.hosts.quickHint}</span>
          </span>
        </button>
      )}
    </form>
  );
}
