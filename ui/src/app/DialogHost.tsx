import { Fragment, Suspense } from "react";
import { useHostsStore } from "../hosts";
import { closeDialogOf, useKeysStore, useUiStore, type DialogRequest } from "../stores";
import { dialogRenderers, type DialogRenderers, type DialogRenderer } from "./dialogs";

// Kinds about one stored record draw nothing while that record is gone.
function subjectMissing(request: DialogRequest, hostIds: Set<string>, groupIds: Set<string>, keyIds: Set<string>): boolean {
  switch (request.kind) {
    case "deleteHost":
      return !hostIds.has(request.id);
    case "deleteGroup":
      return !groupIds.has(request.id);
    case "installKey":
    case "renameKey":
    case "deleteKey":
      return !keyIds.has(request.id);
    default:
      return false;
  }
}

/** Draws the one open dialog; `renderers` replaces the table (tests). */
export function DialogHost({ renderers = dialogRenderers }: { renderers?: DialogRenderers }) {
  const request = useUiStore((s) => s.dialog);
  const hosts = useHostsStore((s) => s.hosts);
  const groups = useHostsStore((s) => s.groups);
  const keys = useKeysStore((s) => s.keys);
  if (!request) return null;
  const missing = subjectMissing(
    request,
    new Set(hosts.map((h) => h.id)),
    new Set(groups.map((g) => g.id)),
    new Set(keys.map((k) => k.id)),
  );
  if (missing) return null;
  const render = renderers[request.kind] as DialogRenderer<typeof request.kind> | undefined;
  if (!render) return null;
  // A new request (also of the same kind) starts its dialog afresh.
  const hostId = request.kind === "host" && hosts.some((h) => h.id === request.id) ? request.id : null;
  // Some dialogs' code arrives as a script of its own (app/views.ts).
  return (
    <Suspense fallback={null}>
      <Fragment key={dialogKey(request, hostId)}>{render(request as never, closeDialogOf(request))}</Fragment>
    </Suspense>
  );
}

const requestIds = new WeakMap<DialogRequest, number>();
let nextRequestId = 1;

// The host form starts afresh for each stored host's id ("new" for a new
// host, also when the id names no host); every other dialog for each request.
function dialogKey(request: DialogRequest, hostId: string | null): string {
  if (request.kind === "host") return `host:${hostId ?? "new"}`;
  let id = requestIds.get(request);
  if (id === undefined) {
    id = nextRequestId++;
    requestIds.set(request, id);
  }
  return `request:${id}`;
}
