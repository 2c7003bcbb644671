import { useState } from "react";
import { UiApi, type SshKey } from "../api";
import { ErrorPanel, Field, FormDialog, Select, useFieldId, useSubmitAction } from "../kit";
import { useHostsStore } from "../hosts";
import { showToast } from "../stores";
import { showBidiControls, texts } from "../text";

const t = texts.keychain;

export function InstallKeyDialog({ sshKey, onClose }: { sshKey: SshKey; onClose: () => void }) {
  const hosts = useHostsStore((s) => s.hosts);
  const [hostId, setHostId] = useState("");
  const id = useFieldId("install-host");
  const action = useSubmitAction(async () => {
    const host = hosts.find((h) => h.id === hostId);
    const added = await UiApi.keysInstall(sshKey.id, hostId);
    onClose();
    const label = host?.label ?? hostId;
    showToast({ title: added ? t.installed(sshKey.name, label) : t.alreadyThere(sshKey.name, label) });
  });
  return (
    <FormDialog
      title={t.installTitle(sshKey.name)}
      size="md"
      onClose={onClose}
      ready={hostId !== ""}
      action={action}
      submitLabel={action.busy ? t.installing : t.installButton}
    >
      <div className="flex flex-col gap-4">
        <p className="text-ink-muted">{t.installIntro}</p>
        <Field label={t.installHost} id={id}>
          <Select id={id} data-autofocus="" value={hostId} onChange={(e) => setHostId(e.target.value)}>
            <option value="">{t.chooseHost}</option>
            {hosts.map((host) => (
              <option key={host.id} value={host.id}>
                {showBidiControls(`${host.label} (${host.username}@${host.address})`)}
              </option>
            ))}
          </Select>
        </Field>
      </div>
      <ErrorPanel title={t.installFailed} error={action.error} />
    </FormDialog>
  );
}
