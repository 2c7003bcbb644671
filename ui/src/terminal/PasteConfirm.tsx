import { useState } from "react";
import { Button, CheckboxField, Dialog } from "../kit";
import { useSettingsStore } from "../stores";
import { texts } from "../text";
import { pasteIntoTerminal } from "./engine";

const SHOWN_CHARS = 20000;

/** The first `limit` UTF-16 units of the text, one fewer when the cut would split a surrogate pair. */
export function previewOf(text: string, limit = SHOWN_CHARS): string {
  if (text.length <= limit) return text;
  const last = text.charCodeAt(limit - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? limit - 1 : limit);
}

export function lineCount(text: string): number {
  return text.trimEnd().split(/\r\n|\r|\n/).length;
}

/** Asks before text with line breaks goes to a shell. */
export function PasteConfirm({ terminalId, text, bracketed, onClose }: {
  terminalId: string;
  text: string;
  bracketed: boolean;
  onClose: () => void;
}) {
  const [always, setAlways] = useState(false);
  const paste = () => {
    if (always) useSettingsStore.getState().set("warnMultiline", false);
    onClose();
    pasteIntoTerminal(terminalId, text);
  };
  return (
    <Dialog
      size="md"
      title={texts.terminal.pasteTitle(lineCount(text))}
      onClose={onClose}
      onSubmit={paste}
      footer={
        <>
          <Button onClick={onClose}>{texts.common.cancel}</Button>
          <Button type="submit" variant="primary" data-autofocus="">
            {texts.terminal.pasteButton}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <p className="text-ink-muted">{bracketed ? texts.terminal.pasteDetailBracketed : texts.terminal.pasteDetail}</p>
        <pre className="selectable max-h-80 overflow-auto rounded-md border border-hairline bg-surface-1 p-2 font-mono text-meta whitespace-pre">
          {previewOf(text)}
        </pre>
        <CheckboxField checked={always} onChange={setAlways} label={texts.terminal.pasteAlways} />
      </div>
    </Dialog>
  );
}
