import { useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { UiApi, type AuthMethod, type Host } from "../../api";
import {
  Button,
  CheckboxField,
  Dialog,
  ErrorPanel,
  Field,
  PasswordInput,
  SegmentedControl,
  TextArea,
  TextInput,
  useFieldId,
  useSubmitAction,
} from "../../kit";
import { showErrorToast, useKeysStore, useSettingsStore, useTabsStore } from "../../stores";
import { texts } from "../../text";
import { GroupSelect } from "../GroupSelect";
import { OptionalSelect } from "../OptionalSelect";
import { useHostsStore } from "../store";
import { groupPaths } from "../tree";
import { buildInput, initialFields, splitAddress, typedPassword, type EnvRow, type HostFields, type PendingPassword } from "./fields";
import { ColorPicker, EnvRows, FormSection, HintAction } from "./parts";

export interface HostFormProps {
  /** The stored host being edited; null for a new one. */
  host: Host | null;
  /** The group a new host starts in. */
  groupId: string | null;
  onClose: () => void;
}

const t = texts.hostForm;
const onWindows = () => /windows/i.test(navigator.userAgent);

/** Adds a host or changes a stored one; every rule beyond the form's own marks is the back end's. */
export function HostForm({ host, groupId, onClose }: HostFormProps) {
  const [fields, setFields] = useState<HostFields>(() =>
    initialFields(host, groupId, useSettingsStore.getState().defaultUser),
  );
  const [password, setPassword] = useState<PendingPassword>({ kind: "unchanged" });
  const [env, setEnv] = useState<EnvRow[] | null>(() => (host?.hasEnv ? null : []));
  const connectAfter = useRef(false);
  const [pressed, setPressed] = useState<"connect" | "save">("save");
  const hosts = useHostsStore((s) => s.hosts);
  const groups = useHostsStore((s) => s.groups);
  const keys = useKeysStore((s) => s.keys);
  const ids = {
    address: useFieldId("host-address"),
    username: useFieldId("host-user"),
    port: useFieldId("host-port"),
    label: useFieldId("host-label"),
    jump: useFieldId("host-jump"),
    password: useFieldId("host-password"),
    key: useFieldId("host-key"),
    startup: useFieldId("host-startup"),
    keepalive: useFieldId("host-keepalive"),
    group: useFieldId("host-group"),
    tags: useFieldId("host-tags"),
    notes: useFieldId("host-notes"),
  };
  const set = <K extends keyof HostFields>(key: K, value: HostFields[K]) => setFields((f) => ({ ...f, [key]: value }));

  // A new record of the same host (a reload of the list) asks again; a late answer after closing is dropped.
  useEffect(() => {
    if (!host?.hasEnv) return;
    let live = true;
    UiApi.hostsEnv(host.id).then(
      (vars) => live && setEnv(vars.map((v) => ({ name: v.name, value: v.value }))),
      (failure: unknown) => live && showErrorToast(t.env, failure),
    );
    return () => {
      live = false;
    };
  }, [host]);

  const action = useSubmitAction(async () => {
    const connect = connectAfter.current;
    // A form sent without leaving the address field still saves it taken apart.
    const ready = splitAddress(fields);
    if (ready !== fields) setFields(ready);
    const saved = await useHostsStore.getState().save(host?.id ?? null, buildInput(ready, password, env));
    onClose();
    if (connect) useTabsStore.getState().openHost(saved);
  });

  const hasPassword = host?.hasPassword ?? false;
  const passwordShown = password.kind === "new" ? password.text : "";
  const passwordHint = !hasPassword ? (
    t.passwordHint
  ) : password.kind === "remove" ? (
    <HintAction text={t.passwordWillGo} action={t.keepPassword} onAction={() => setPassword({ kind: "unchanged" })} />
  ) : (
    <HintAction text={t.passwordSaved} action={t.removePassword} onAction={() => setPassword({ kind: "remove" })} />
  );
  const openKeychain = () => {
    onClose();
    useTabsStore.getState().openPage("keychain");
  };

  return (
    <Dialog
      title={host ? texts.hosts.editTitle(host.label) : texts.hosts.newTitle}
      size="lg"
      validate
      onClose={onClose}
      onSubmit={action.submit}
      footer={
        <>
          <Button onClick={onClose}>{texts.common.cancel}</Button>
          <Button
            type="submit"
            busy={action.busy && pressed === "connect"}
            disabled={action.busy}
            onClick={() => {
              connectAfter.current = true;
              setPressed("connect");
            }}
          >
            {t.saveAndConnect}
          </Button>
          <Button
            type="submit"
            variant="primary"
            busy={action.busy && pressed === "save"}
            disabled={action.busy}
            onClick={() => {
              connectAfter.current = false;
              setPressed("save");
            }}
          >
            {host ? texts.common.save : t.create}
          </Button>
        </>
      }
    >
      <div className="grid grid-cols-1 gap-4 wide:grid-cols-2">
        <FormSection title={t.sections.connection}>
          <Field label={t.address} id={ids.address}>
            <TextInput
              id={ids.address}
              data-autofocus=""
              required
              placeholder={t.addressPlaceholder}
              value={fields.address}
              onChange={(e) => set("address", e.target.value)}
              onBlur={() => setFields(splitAddress)}
              onKeyDown={(e) => {
                // Enter sends the form: split first, so the form's own checks see the parts.
                if (e.key === "Enter") flushSync(() => setFields(splitAddress));
              }}
            />
          </Field>
          <div className="flex gap-3">
            <Field label={t.username} id={ids.username} className="min-w-0 flex-1">
              <TextInput id={ids.username} required value={fields.username} onChange={(e) => set("username", e.target.value)} />
            </Field>
            <Field label={t.port} id={ids.port}>
              <TextInput
                id={ids.port}
                type="number"
                className="w-24"
                required
                min={1}
                max={65535}
                step={1}
                value={fields.port}
                onChange={(e) => set("port", e.target.value)}
              />
            </Field>
          </div>
          <Field label={t.label} id={ids.label} hint={t.labelHint}>
            <TextInput id={ids.label} placeholder={fields.address} value={fields.label} onChange={(e) => set("label", e.target.value)} />
          </Field>
          <Field label={t.jump} id={ids.jump} hint={t.jumpHint}>
            <OptionalSelect
              id={ids.jump}
              value={fields.jumpHostId}
              onChange={(id) => set("jumpHostId", id)}
              none={t.noJump}
              choices={hosts.filter((h) => h.id !== host?.id)}
            />
          </Field>
        </FormSection>

        <FormSection title={t.sections.signIn}>
          <SegmentedControl<AuthMethod>
            label={t.auth}
            value={fields.authMethod}
            onChange={(method) => set("authMethod", method)}
            options={[
              { value: "password", label: t.authMethods.password },
              { value: "key", label: t.authMethods.key },
              { value: "agent", label: t.authMethods.agent },
            ]}
          />
          {fields.authMethod === "password" && (
            <Field label={t.password} id={ids.password} hint={passwordHint}>
              <PasswordInput
                id={ids.password}
                placeholder={hasPassword && password.kind === "unchanged" ? "••••••••" : undefined}
                value={passwordShown}
                onChange={(e) => setPassword(typedPassword(e.target.value, hasPassword))}
              />
            </Field>
          )}
          {fields.authMethod === "key" && (
            <Field
              label={t.key}
              id={ids.key}
              hint={keys.length === 0 ? <HintAction text={t.noKeys} action={t.openKeychain} onAction={openKeychain} /> : undefined}
            >
              <OptionalSelect
                id={ids.key}
                required
                value={fields.keyId}
                onChange={(id) => set("keyId", id)}
                none={t.chooseKey}
                choices={keys.map((key) => ({ id: key.id, label: t.keyOption(key.name, key.algorithm) }))}
              />
            </Field>
          )}
          {fields.authMethod === "agent" && (
            <p className="text-ink-subtle">{onWindows() ? t.agentHint.windows : t.agentHint.other}</p>
          )}
        </FormSection>

        <FormSection title={t.sections.session}>
          <Field label={t.startup} id={ids.startup} hint={t.startupHint}>
            <TextInput id={ids.startup} mono value={fields.startupCommand} onChange={(e) => set("startupCommand", e.target.value)} />
          </Field>
          <div className="flex flex-col gap-1.5">
            <span className="text-meta text-ink-muted">{t.env}</span>
            <EnvRows rows={env} onChange={setEnv} />
            <span className="text-meta text-ink-subtle">{t.envHint}</span>
          </div>
          <Field label={t.keepalive} id={ids.keepalive} hint={t.keepaliveHint}>
            <TextInput
              id={ids.keepalive}
              type="number"
              className="w-field-sm"
              min={0}
              max={3600}
              step={1}
              value={fields.keepaliveSecs}
              onChange={(e) => set("keepaliveSecs", e.target.value)}
            />
          </Field>
          <CheckboxField label={t.record} hint={t.recordHint} checked={fields.recordLog} onChange={(on) => set("recordLog", on)} />
        </FormSection>

        <FormSection title={t.sections.organise}>
          <Field label={t.group} id={ids.group}>
            <GroupSelect id={ids.group} value={fields.groupId} onChange={(id) => set("groupId", id)} choices={groupPaths(groups)} />
          </Field>
          <Field label={t.tags} id={ids.tags} hint={t.tagsHint}>
            <TextInput id={ids.tags} value={fields.tags} onChange={(e) => set("tags", e.target.value)} />
          </Field>
          <div className="flex flex-col gap-1.5">
            <span className="text-meta text-ink-muted">{t.color}</span>
            <ColorPicker value={fields.color} onChange={(color) => set("color", color)} />
          </div>
          <Field label={t.notes} id={ids.notes}>
            <TextArea id={ids.notes} rows={3} value={fields.notes} onChange={(e) => set("notes", e.target.value)} />
          </Field>
        </FormSection>
      </div>
      <ErrorPanel title={texts.hosts.saveFailed} error={action.error} takeFocus />
    </Dialog>
  );
}
