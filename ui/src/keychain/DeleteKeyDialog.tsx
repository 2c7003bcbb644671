import { UiApi, type SshKey } from "../api";
import { ConfirmDialog } from "../kit";
import { showErrorToast, useKeysStore } from "../stores";
import { texts } from "../text";

export function DeleteKeyDialog({ sshKey, onClose }: { sshKey: SshKey; onClose: () => void }) {
  // No check of our own: the back end refuses a key that hosts still use, and
  // says which ones.
  const confirm = () => {
    onClose();
    UiApi.keysDelete(sshKey.id).then(
      () => useKeysStore.getState().load(),
      (failure: unknown) => showErrorToast(texts.keychain.deleteFailed, failure),
    );
  };
  return (
    <ConfirmDialog
      title={texts.keychain.deleteTitle(sshKey.name)}
      detail={texts.keychain.deleteDetail}
      action={texts.common.delete}
      onConfirm={confirm}
      onClose={onClose}
    />
  );
}
