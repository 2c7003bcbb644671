import { ShieldAlert } from "lucide-react";
import { useState } from "react";
import type { HostKeyQuestion } from "../api";
import { Button, CheckboxField, CopyButton, Dialog } from "../kit";
import { texts } from "../text";
import { serverLabel } from "./label";

function FingerprintBox({ label, keyType, fingerprint }: { label: string; keyType: string; fingerprint: string }) {
  return (
    <div className="rounded-md border border-hairline bg-surface-1 p-3">
      <div className="text-meta text-ink-subtle">{`${label} · ${keyType}`}</div>
      <div className="flex items-start gap-2">
        <code className="selectable min-w-0 flex-1 font-mono break-all">{fingerprint}</code>
        <CopyButton text={fingerprint} label={texts.keychain.copyFingerprint} />
      </div>
    </div>
  );
}

export function HostKeyPrompt({ question, onReply }: { question: HostKeyQuestion; onReply: (accept: boolean) => void }) {
  const [understood, setUnderstood] = useState(false);
  const changed = question.known.length > 0;
  const server = serverLabel(question.address, question.port);
  const reject = () => onReply(false);
  const title = changed ? (
    <span className="flex items-center gap-2 text-critical-ink">
      <ShieldAlert className="size-icon shrink-0" aria-hidden="true" />
      {texts.prompts.changedTitle}
    </span>
  ) : (
    texts.prompts.newHostTitle
  );
  return (
    <Dialog
      role="alertdialog"
      size="md"
      title={title}
      onClose={reject}
      footer={
        <>
          <Button onClick={reject} data-autofocus={changed ? "" : undefined}>
            {texts.prompts.reject}
          </Button>
          {changed ? (
            <Button variant="danger" disabled={!understood} onClick={() => onReply(true)}>
              {texts.prompts.replace}
            </Button>
          ) : (
            <Button variant="primary" onClick={() => onReply(true)}>
              {texts.prompts.accept}
            </Button>
          )}
        </>
      }
    >
      <div className="flex flex-col gap-4">
        <p className="text-ink-muted">{changed ? texts.prompts.changedIntro(server) : texts.prompts.newHostIntro(server)}</p>
        {changed && (
          <div className="rounded-md border border-critical bg-critical-tint p-3">{texts.prompts.changedWhy}</div>
        )}
        {question.known.map((known, index) => (
          <FingerprintBox key={index} label={texts.prompts.previous} keyType={known.keyType} fingerprint={known.fingerprint} />
        ))}
        <FingerprintBox
          label={changed ? texts.prompts.now : texts.prompts.fingerprint}
          keyType={question.keyType}
          fingerprint={question.fingerprint}
        />
        {changed && <CheckboxField checked={understood} onChange={setUnderstood} label={texts.prompts.understood} />}
      </div>
    </Dialog>
  );
}
