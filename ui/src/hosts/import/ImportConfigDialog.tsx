import { useEffect, useRef, useState } from "react";
import { UiApi, errorMessage, type ImportCandidate, type ImportPreview } from "../../api";
import {
  Button,
  Dialog,
  ErrorPanel,
  ErrorState,
  Field,
  LoadingState,
  PasswordInput,
  StatusBadge,
  useFieldId,
  useSubmitAction,
  type StatusLevel,
  UserText,
} from "../../kit";
import { showToast, useKeysStore } from "../../stores";
import { texts } from "../../text";
import { GroupSelect } from "../GroupSelect";
import { useHostsStore } from "../store";
import { groupPaths } from "../tree";

const t = texts.importConfig;

const identityBadge: Record<string, { level: StatusLevel; text: string }> = {
  ready: { level: "ok", text: t.identity.ready },
  encrypted: { level: "warn", text: t.identity.encrypted },
  missing: { level: "warn", text: t.identity.missing },
  unreadable: { level: "warn", text: t.identity.unreadable },
};

function IdentityCell({ candidate }: { candidate: ImportCandidate }) {
  if (candidate.identityFile === null || candidate.identityState === null)
    return <span className="text-ink-subtle">{t.agent}</span>;
  const badge = identityBadge[candidate.identityState];
  return (
    <div className="flex flex-col gap-0.5">
      <span className="font-mono text-meta break-all">{candidate.identityFile}</span>
      {badge && <StatusBadge level={badge.level} label={badge.text} />}
    </div>
  );
}

/**
 * The preview's warnings by where they belong: one that names a host of the
 * table ("{alias}: …", such as a port that is not a number) goes with that
 * host, which is imported all the same; the rest were left out of the import.
 */
export function placeWarnings(preview: ImportPreview): { byAlias: Map<string, string[]>; leftOut: string[] } {
  const aliases = new Set(preview.hosts.map((c) => c.alias));
  const byAlias = new Map<string, string[]>();
  const leftOut: string[] = [];
  for (const warning of preview.warnings) {
    const colon = warning.indexOf(": ");
    const alias = colon > 0 ? warning.slice(0, colon) : null;
    if (alias !== null && aliases.has(alias)) byAlias.set(alias, [...(byAlias.get(alias) ?? []), warning]);
    else leftOut.push(warning);
  }
  return { byAlias, leftOut };
}

/** The files of chosen hosts that need a passphrase, each once, in order of first use. */
export function encryptedFiles(chosen: readonly ImportCandidate[]): string[] {
  const files: string[] = [];
  for (const c of chosen)
    if (c.identityState === "encrypted" && c.identityFile !== null && !files.includes(c.identityFile)) files.push(c.identityFile);
  return files;
}

/** Hosts of an OpenSSH client configuration file, previewed, picked and imported in one go. */
export function ImportConfigDialog({ onClose }: { onClose: () => void }) {
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  const [selection, setSelection] = useState<ReadonlySet<string>>(new Set());
  const [groupId, setGroupId] = useState<string | null>(null);
  const [passphrases, setPassphrases] = useState<Record<string, string>>({});
  const groups = useHostsStore((s) => s.groups);
  const live = useRef(true);
  const groupFieldId = useFieldId("import-group");
  const passphraseId = useFieldId("import-passphrase");

  const ask = (path: string | null) => {
    UiApi.hostsImportPreview(path).then(
      (answer) => {
        if (!live.current) return;
        setPreview(answer);
        setReadError(null);
        setSelection(new Set(answer.hosts.filter((c) => !c.exists).map((c) => c.alias)));
      },
      (failure: unknown) => {
        if (live.current) setReadError(errorMessage(failure));
      },
    );
  };
  useEffect(() => {
    live.current = true;
    ask(null);
    return () => {
      live.current = false;
    };
  }, []);

  const chooseFile = async () => {
    // The picker's refusal, such as a name that is not UTF-8, shows as a file that can't be read.
    const path = await UiApi.pickFile(t.pickTitle).catch((failure: unknown) => {
      if (live.current) setReadError(errorMessage(failure));
      return null;
    });
    if (!path || !live.current) return;
    setPreview(null);
    setReadError(null);
    ask(path);
  };

  const candidates = preview?.hosts ?? [];
  const warnings = preview ? placeWarnings(preview) : { byAlias: new Map<string, string[]>(), leftOut: [] };
  const chosen = candidates.filter((c) => selection.has(c.alias));
  const files = encryptedFiles(chosen);

  const action = useSubmitAction(async () => {
    if (!preview) return;
    const sent: Record<string, string> = {};
    for (const file of files) if ((passphrases[file] ?? "") !== "") sent[file] = passphrases[file] ?? "";
    const summary = await UiApi.hostsImport(preview.path, {
      aliases: chosen.map((c) => c.alias),
      groupId,
      passphrases: sent,
    });
    await Promise.all([useHostsStore.getState().load(), useKeysStore.getState().load()]);
    if (!live.current) return;
    onClose();
    const jumpHosts = summary.jumpHosts.length === 0 ? [] : [t.jumpHostsAdded(summary.jumpHosts)];
    const description = [...jumpHosts, ...summary.notes].join(" ");
    showToast(description === "" ? { title: t.done(summary.hosts, summary.keys) } : { title: t.done(summary.hosts, summary.keys), description });
  });

  const toggle = (alias: string, on: boolean) =>
    setSelection((s) => {
      const next = new Set(s);
      if (on) next.add(alias);
      else next.delete(alias);
      return next;
    });
  const allChosen = candidates.length > 0 && chosen.length === candidates.length;

  let body;
  if (readError !== null) {
    body = <ErrorState title={t.readFailed} error={readError} action={<Button onClick={() => void chooseFile()}>{t.choose}</Button>} />;
  } else if (!preview) {
    body = <LoadingState />;
  } else {
    body = (
      <div className="flex flex-col gap-4">
        <p className="text-ink-muted">
          {t.intro} <span className="selectable font-mono break-all">{preview.path}</span>
        </p>
        {candidates.length === 0 ? (
          <p className="py-6 text-center text-ink-subtle">{t.noHosts}</p>
        ) : (
          <div className="max-h-list overflow-y-auto rounded-md border border-hairline">
            <table className="w-full border-collapse">
              <thead className="sticky top-0 bg-surface-2">
                <tr className="table-head">
                  <th className="w-8 p-2">
                    <input
                      type="checkbox"
                      aria-label={t.selectAll}
                      checked={allChosen}
                      onChange={(e) => setSelection(new Set(e.target.checked ? candidates.map((c) => c.alias) : []))}
                    />
                  </th>
                  <th className="p-2">{t.name}</th>
                  <th className="p-2">{t.address}</th>
                  <th className="p-2">{t.signIn}</th>
                  <th className="p-2">{t.via}</th>
                </tr>
              </thead>
              <tbody>
                {candidates.map((c) => (
                  <tr key={c.alias} className="border-t border-hairline align-top">
                    <td className="p-2">
                      <input
                        type="checkbox"
                        aria-label={c.alias}
                        checked={selection.has(c.alias)}
                        onChange={(e) => toggle(c.alias, e.target.checked)}
                      />
                    </td>
                    <td className="p-2">
                      <div className="flex flex-col gap-0.5">
                        <UserText className="break-words" text={c.alias} />
                        {c.exists && <StatusBadge level="warn" label={t.exists} />}
                        {warnings.byAlias.get(c.alias)?.map((warning, index) => (
                          <span key={index} className="selectable text-meta text-warn-ink">
                            {warning}
                          </span>
                        ))}
                      </div>
                    </td>
                    <td className="p-2 font-mono text-meta break-all">
                      {`${c.username}@${c.address}${c.port === 22 ? "" : `:${c.port}`}`}
                    </td>
                    <td className="p-2">
                      <IdentityCell candidate={c} />
                    </td>
                    <td className="p-2 font-mono text-meta break-all">{c.proxyJump ?? ""}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
        {files.map((file, index) => (
          <Field key={file} label={t.passphraseFor(file)} id={`${passphraseId}-${index}`} hint={t.passphraseHint}>
            <PasswordInput
              id={`${passphraseId}-${index}`}
              value={passphrases[file] ?? ""}
              onChange={(e) => setPassphrases((p) => ({ ...p, [file]: e.target.value }))}
            />
          </Field>
        ))}
        {candidates.length > 0 && (
          <Field label={texts.hostForm.group} id={groupFieldId}>
            <GroupSelect id={groupFieldId} value={groupId} onChange={setGroupId} choices={groupPaths(groups)} />
          </Field>
        )}
        {warnings.leftOut.length > 0 && (
          <div className="flex flex-col gap-1">
            <h3 className="text-meta font-medium text-ink-muted">{t.skipped}</h3>
            <ul className="selectable list-disc pl-5 text-ink-subtle">
              {warnings.leftOut.map((warning, index) => (
                <li key={index}>{warning}</li>
              ))}
            </ul>
          </div>
        )}
      </div>
    );
  }

  return (
    <Dialog
      title={t.title}
      size="lg"
      onClose={onClose}
      onSubmit={() => {
        if (chosen.length > 0) action.submit();
      }}
      footer={
        <>
          <Button className="mr-auto" onClick={() => void chooseFile()}>
            {t.choose}
          </Button>
          <Button onClick={onClose}>{texts.common.cancel}</Button>
          <Button type="submit" variant="primary" disabled={chosen.length === 0} busy={action.busy}>
            {t.import(chosen.length)}
          </Button>
        </>
      }
    >
      {body}
      <ErrorPanel title={t.failed} error={action.error} />
    </Dialog>
  );
}
