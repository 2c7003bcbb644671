import { useState } from "react";
import { Button, CheckboxField, Dialog } from "../kit";
import { useSettingsStore } from "../stores";
import { texts } from "../text";
import { pasteIntoTerminal } from "./registry";

const SHOWN_CHARS = 20000;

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
          {text.slice(0, SHOWN_CHARS)}
        </pre>
        <CheckboxField checked={always} onChange={setAlways} label={texts.terminal.pasteAlways} />
      </div>
    </Dialog>
  );
}
