import { CaseSensitive, ChevronDown, ChevronUp, Regex, X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { IconButton, classNames } from "../kit";
import { useUiStore } from "../stores";
import { texts } from "../text";
import { endTerminalSearch, searchTerminal, watchTerminalSearch, type TerminalSearchOptions } from "./engine";
import type { SearchResult } from "./widget";

/** What the bar says of the last result: nothing before one, "{n}+ matches" when the current one is beyond the highlighted. */
export function resultText(text: string, result: SearchResult | null): string {
  if (text === "" || result === null) return "";
  if (result.count > 0 && result.index === -1) return texts.terminal.manyMatches(result.count);
  return texts.terminal.matches(result.index + 1, result.count);
}

function Toggle({ label, on, onToggle, children }: { label: string; on: boolean; onToggle: () => void; children: ReactNode }) {
  return (
    <IconButton label={label} aria-pressed={on} className={classNames(on && "bg-surface-3 text-ink")} onClick={onToggle}>
      {children}
    </IconButton>
  );
}

/** The find bar over one terminal; it starts afresh each time it opens. */
export function TerminalSearchBar({ sessionId }: { sessionId: string }) {
  const [text, setText] = useState("");
  const [options, setOptions] = useState<TerminalSearchOptions>({ caseSensitive: false, regex: false });
  const [result, setResult] = useState<SearchResult | null>(null);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const stop = watchTerminalSearch(sessionId, setResult);
    field.current?.focus();
    return () => {
      stop();
      endTerminalSearch(sessionId);
    };
  }, [sessionId]);

  const search = (direction: -1 | 0 | 1, what = text, how = options) => {
    if (!searchTerminal(sessionId, what, how, direction)) setResult({ index: -1, count: 0 }); // an invalid regular expression
  };
  const toggle = (option: keyof TerminalSearchOptions) => {
    const next = { ...options, [option]: !options[option] };
    setOptions(next);
    search(0, text, next);
  };
  const close = () => useUiStore.getState().setFinding(null);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    close();
  };
  const onFieldKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    search(event.shiftKey ? -1 : 1);
  };

  return (
    <div
      role="search"
      aria-label={texts.terminal.search}
      className="absolute right-3 top-2 z-10 flex items-center gap-1 rounded-md border border-hairline bg-surface-2 p-1"
      onKeyDown={onKeyDown}
    >
      <input
        ref={field}
        className="field h-7 w-48 font-mono"
        placeholder={texts.terminal.searchPlaceholder}
        aria-label={texts.terminal.search}
        spellCheck={false}
        autoComplete="off"
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          search(0, event.target.value);
        }}
        onKeyDown={onFieldKey}
      />
      <span role="status" className="w-[84px] shrink-0 text-center text-meta text-ink-muted">
        {resultText(text, result)}
      </span>
      <Toggle label={texts.terminal.matchCase} on={options.caseSensitive} onToggle={() => toggle("caseSensitive")}>
        <CaseSensitive className="size-icon-sm" aria-hidden="true" />
      </Toggle>
      <Toggle label={texts.terminal.regex} on={options.regex} onToggle={() => toggle("regex")}>
        <Regex className="size-icon-sm" aria-hidden="true" />
      </Toggle>
      <IconButton label={texts.terminal.previous} onClick={() => search(-1)}>
        <ChevronUp className="size-icon-sm" aria-hidden="true" />
      </IconButton>
      <IconButton label={texts.terminal.next} onClick={() => search(1)}>
        <ChevronDown className="size-icon-sm" aria-hidden="true" />
      </IconButton>
      <IconButton label={texts.common.close} onClick={close}>
        <X className="size-icon-sm" aria-hidden="true" />
      </IconButton>
    </div>
  );
}
