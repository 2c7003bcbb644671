import { KeyRound } from "lucide-react";
import type { SshKey } from "../api";
import { Button, CopyButton, MenuButton, UserText } from "../kit";
import { useUiStore } from "../stores";
import { texts } from "../text";

const t = texts.keychain;

export function KeyCard({ sshKey }: { sshKey: SshKey }) {
  const openDialog = useUiStore((s) => s.openDialog);
  return (
    <li className="card flex flex-col" aria-label={sshKey.name}>
      <div className="flex items-center gap-3 p-4">
        <KeyRound className="size-icon-lg shrink-0 text-ink-subtle" aria-hidden="true" />
        <div className="min-w-0 flex-1">
          <div className="truncate text-title font-medium" title={sshKey.name}>
            <UserText text={sshKey.name} />
          </div>
          <div className="truncate text-meta text-ink-subtle">
            {`${t.bits(sshKey.algorithm, sshKey.bits)} · ${t.usedBy(sshKey.usedBy)}`}
          </div>
        </div>
        <Button size="sm" onClick={() => openDialog({ kind: "installKey", id: sshKey.id })}>
          {t.copyToHost}
        </Button>
        <MenuButton
          label={texts.hosts.actionsFor(sshKey.name)}
          entries={() => [
            { label: texts.common.rename, onSelect: () => openDialog({ kind: "renameKey", id: sshKey.id }) },
            { label: texts.common.delete, danger: true, onSelect: () => openDialog({ kind: "deleteKey", id: sshKey.id }) },
          ]}
        />
      </div>
      <dl className="grid grid-cols-[auto_minmax(0,1fr)_auto] items-center gap-x-4 gap-y-1 border-t border-hairline px-4 py-3">
        <dt className="text-meta text-ink-subtle">{t.fingerprint}</dt>
        <dd className="selectable truncate font-mono text-meta">{sshKey.fingerprint}</dd>
        <dd>
          <CopyButton text={sshKey.fingerprint} label={t.copyFingerprint} />
        </dd>
        <dt className="text-meta text-ink-subtle">{t.publicKey}</dt>
        <dd className="selectable truncate font-mono text-meta" title={sshKey.publicKey}>
          {sshKey.publicKey}
        </dd>
        <dd>
          <CopyButton text={sshKey.publicKey} label={t.copyPublic} />
        </dd>
      </dl>
    </li>
  );
}
