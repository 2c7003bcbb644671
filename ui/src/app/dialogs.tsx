import type { ReactNode } from "react";
import type { SshKey } from "../api";
import { DeleteGroupDialogFor, DeleteHostDialogFor, GroupDialogFor, MoveHostsDialog } from "../hosts";
import { useKeysStore, type DialogRequest } from "../stores";
import { PasteConfirm } from "../terminal";
import { ChangePasswordDialog, KeychainUnlockDialog } from "../vault";
import { DeleteKeyDialog, GenerateKeyDialog, HostDialogFor, ImportConfigDialog, ImportKeyDialog, InstallKeyDialog, RenameKeyDialog } from "./views";

/** Draws the dialog of one kind, given its request and its close operation. */
export type DialogRenderer<K extends DialogRequest["kind"]> = (
  request: Extract<DialogRequest, { kind: K }>,
  close: () => void,
) => ReactNode;

export type DialogRenderers = { [K in DialogRequest["kind"]]?: DialogRenderer<K> };

// DialogHost draws an id-bearing kind only while its key is in the store
// (it re-renders when the store changes).
function withKey(id: string, draw: (key: SshKey) => ReactNode): ReactNode {
  const key = useKeysStore.getState().keys.find((k) => k.id === id);
  return key ? draw(key) : null;
}

// The dialog of each kind. Each feature adds its own entries as it lands:
// host, group, importConfig, moveHosts, deleteHost, deleteGroup (hosts);
// importKey, generateKey, installKey, renameKey, deleteKey (keychain);
// paste (terminal); changePassword, keychainUnlock (vault).
export const dialogRenderers: DialogRenderers = {
  host: (request, close) => <HostDialogFor.View id={request.id} groupId={request.groupId ?? null} onClose={close} />,
  group: (request, close) => <GroupDialogFor id={request.id} parentId={request.parentId ?? null} onClose={close} />,
  importConfig: (_request, close) => <ImportConfigDialog.View onClose={close} />,
  moveHosts: (request, close) => <MoveHostsDialog ids={request.ids} onClose={close} />,
  deleteHost: (request, close) => <DeleteHostDialogFor id={request.id} onClose={close} />,
  deleteGroup: (request, close) => <DeleteGroupDialogFor id={request.id} onClose={close} />,
  generateKey: (_request, close) => <GenerateKeyDialog.View onClose={close} />,
  importKey: (_request, close) => <ImportKeyDialog.View onClose={close} />,
  installKey: (request, close) => withKey(request.id, (key) => <InstallKeyDialog.View sshKey={key} onClose={close} />),
  renameKey: (request, close) => withKey(request.id, (key) => <RenameKeyDialog.View sshKey={key} onClose={close} />),
  deleteKey: (request, close) => withKey(request.id, (key) => <DeleteKeyDialog.View sshKey={key} onClose={close} />),
  changePassword: (_request, close) => <ChangePasswordDialog onClose={close} />,
  keychainUnlock: (_request, close) => <KeychainUnlockDialog onClose={close} />,
  paste: (request, close) => (
    <PasteConfirm terminalId={request.terminalId} text={request.text} bracketed={request.bracketed} onClose={close} />
  ),
};
