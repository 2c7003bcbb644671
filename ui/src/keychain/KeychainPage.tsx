import { KeyRound, Plus } from "lucide-react";
import { runCommand } from "../commands";
import { Button, EmptyState, ErrorState, LoadingState, PageFrame } from "../kit";
import { useKeysStore } from "../stores";
import { texts } from "../text";
import { KeyCard } from "./KeyCard";

const t = texts.keychain;

function PageActions() {
  return (
    <>
      <Button onClick={() => runCommand("generateKey")}>
        <Plus className="size-icon" aria-hidden="true" />
        {t.generate}
      </Button>
      <Button variant="primary" onClick={() => runCommand("importKey")}>
        <KeyRound className="size-icon" aria-hidden="true" />
        {t.import}
      </Button>
    </>
  );
}

/** The keychain page tab: one card per stored key, and the ways to add one. */
export function KeychainPage() {
  const status = useKeysStore((s) => s.status);
  const error = useKeysStore((s) => s.error);
  const keys = useKeysStore((s) => s.keys);
  const load = useKeysStore((s) => s.load);

  let body;
  if (status === "error") body = <ErrorState title={t.loadFailed} error={error} onRetry={() => void load()} />;
  else if (status !== "ready") body = <LoadingState />;
  else if (keys.length === 0)
    body = (
      <EmptyState
        icon={<KeyRound className="size-icon-xl text-ink-subtle" aria-hidden="true" />}
        title={t.emptyTitle}
        detail={t.emptyDetail}
        actions={<PageActions />}
      />
    );
  else
    body = (
      <ul className="flex flex-col gap-3" aria-label={t.title}>
        {keys.map((key) => (
          <KeyCard key={key.id} sshKey={key} />
        ))}
      </ul>
    );

  return (
    <PageFrame title={t.title} intro={t.intro} actions={keys.length > 0 ? <PageActions /> : undefined}>
      {body}
    </PageFrame>
  );
}
