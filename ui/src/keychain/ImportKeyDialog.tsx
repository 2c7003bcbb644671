import { useEffect, useRef, useState } from "react";
import { UiApi, errorMessage, type KeyInspection } from "../api";
import {
  Button,
  ErrorPanel,
  Field,
  FormDialog,
  PasswordInput,
  SegmentedControl,
  StatusBadge,
  TextArea,
  TextInput,
  useFieldId,
  useSubmitAction,
} from "../kit";
import { showErrorToast, useKeysStore } from "../stores";
import { texts } from "../text";
import { currentSource, fileBaseName, isImportable, type Inspection, type SourceMode } from "./source";

const t = texts.keychain;

const notes: Partial<Record<KeyInspection["format"], string>> = {
  ppk: t.ppkNote,
  publicKey: t.publicNote,
  unknown: t.unknownNote,
};

function InspectionBox({ inspection }: { inspection: KeyInspection }) {
  const importable = isImportable(inspection.format);
  const label = t.format[inspection.format] + (inspection.encrypted ? `, ${t.encrypted}` : "");
  const note = notes[inspection.format];
  return (
    <div role="status" className="flex flex-col gap-1 rounded-md border border-hairline bg-surface-1 p-3">
      <StatusBadge level={importable ? "ok" : "warn"} label={label} />
      {note && <p className="text-meta text-ink-muted">{note}</p>}
    </div>
  );
}

export function ImportKeyDialog({ onClose }: { onClose: () => void }) {
  const [mode, setMode] = useState<SourceMode>("file");
  const [path, setPath] = useState<string | null>(null);
  const [text, setText] = useState("");
  const [name, setName] = useState("");
  const [passphrase, setPassphrase] = useState("");
  const [outcome, setOutcome] = useState<Inspection | null>(null);
  const pasteId = useFieldId("key-paste");
  const passphraseId = useFieldId("key-passphrase");
  const nameId = useFieldId("key-import-name");

  const source = currentSource(mode, path, text);
  const sourceJson = source === null ? null : JSON.stringify(source);
  // The source an answer must still be for to be kept; null once closed.
  const wanted = useRef<string | null>(null);

  useEffect(() => {
    wanted.current = sourceJson;
    if (sourceJson === null) return;
    const keep = (next: Inspection) => {
      if (wanted.current === sourceJson) setOutcome(next);
    };
    UiApi.keysInspect(JSON.parse(sourceJson)).then(
      (result) => keep({ source: sourceJson, ok: true, result }),
      (failure: unknown) => keep({ source: sourceJson, ok: false, message: errorMessage(failure) }),
    );
  }, [sourceJson]);
  useEffect(() => () => void (wanted.current = null), []);

  const shown = outcome !== null && outcome.source === sourceJson ? outcome : null;
  const inspection = shown?.ok ? shown.result : null;
  const importable = inspection !== null && isImportable(inspection.format);
  const encrypted = importable && inspection.encrypted;
  const ready = importable && (!encrypted || passphrase !== "");

  const action = useSubmitAction(async () => {
    if (source === null) return;
    const typed = name.trim();
    const chosenName = typed !== "" ? typed : mode === "file" && path !== null ? fileBaseName(path) : "";
    await UiApi.keysImport(chosenName, source, encrypted ? passphrase : null);
    await useKeysStore.getState().load();
    onClose();
  });
  const choose = () => {
    UiApi.pickFile(t.pickTitle).then(
      (picked) => {
        if (typeof picked === "string" && picked !== "") setPath(picked);
      },
      // The picker's refusal, such as a name that is not UTF-8, says why.
      (failure: unknown) => showErrorToast(t.pickTitle, failure),
    );
  };

  return (
    <FormDialog
      title={t.importTitle}
      size="md"
      onClose={onClose}
      ready={ready}
      action={action}
      submitLabel={t.importButton}
    >
      <div className="flex flex-col gap-4">
        <div>
          <SegmentedControl
            label={t.importTitle}
            value={mode}
            options={[
              { value: "file", label: t.fromFile },
              { value: "paste", label: t.paste },
            ]}
            onChange={setMode}
          />
        </div>
        {mode === "file" ? (
          <div className="flex min-w-0 items-center gap-3">
            <Button data-autofocus="" onClick={choose}>
              {t.chooseFile}
            </Button>
            {path !== null && (
              <span className="min-w-0 truncate font-mono text-meta text-ink-muted" title={path}>
                {path}
              </span>
            )}
          </div>
        ) : (
          <Field label={t.pasteLabel} id={pasteId}>
            <TextArea
              id={pasteId}
              mono
              rows={7}
              className="text-meta"
              placeholder={t.pastePlaceholder}
              value={text}
              onChange={(e) => setText(e.target.value)}
            />
          </Field>
        )}
        {shown && !shown.ok && (
          <div role="alert" className="selectable break-words text-critical-ink">
            {shown.message}
          </div>
        )}
        {inspection && <InspectionBox inspection={inspection} />}
        {encrypted && (
          <Field label={t.passphrase} id={passphraseId} hint={t.passphraseHint}>
            <PasswordInput id={passphraseId} value={passphrase} onChange={(e) => setPassphrase(e.target.value)} />
          </Field>
        )}
        {importable && (
          <Field label={t.name} id={nameId} hint={mode === "paste" ? t.nameHint : undefined}>
            <TextInput
              id={nameId}
              value={name}
              placeholder={mode === "file" && path !== null ? fileBaseName(path) : undefined}
              onChange={(e) => setName(e.target.value)}
            />
          </Field>
        )}
      </div>
      <ErrorPanel title={t.importFailed} error={action.error} />
    </FormDialog>
  );
}
