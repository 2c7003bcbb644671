import { useEffect, useRef, useState } from "react";
import { UiApi, errorMessage, type KnownHost } from "../api";
import { Button, UserText } from "../kit";
import { serverLabel } from "../prompts";
import { showErrorToast } from "../stores";
import { texts } from "../text";
import { SettingsSection } from "./rows";

const t = texts.settings;

type Listing = { ok: true; hosts: KnownHost[] } | { ok: false; message: string };

/** The servers whose host keys were confirmed; asked afresh each time the page is built. */
export function KnownServersSection() {
  const [listing, setListing] = useState<Listing | null>(null);
  const mounted = useRef(true);

  const list = () =>
    UiApi.knownHostsList().then(
      (hosts) => mounted.current && setListing({ ok: true, hosts }),
      (failure: unknown) => mounted.current && setListing({ ok: false, message: errorMessage(failure) }),
    );

  useEffect(() => {
    mounted.current = true;
    void list();
    return () => {
      mounted.current = false;
    };
  }, []);

  const forget = (host: KnownHost) => {
    UiApi.knownHostsForget(host.address, host.port).then(
      () => list(),
      (failure: unknown) => showErrorToast(t.forget, failure),
    );
  };

  return (
    <SettingsSection title={t.sections.knownHosts}>
      <div className="flex flex-col gap-3 py-3">
        <p className="text-ink-subtle">{t.knownIntro}</p>
        {listing && !listing.ok && (
          <p role="alert" className="selectable break-words text-critical-ink">
            {listing.message}
          </p>
        )}
        {listing?.ok && listing.hosts.length === 0 && <p className="text-ink-muted">{t.knownEmpty}</p>}
        {listing?.ok && listing.hosts.length > 0 && (
          <ul aria-label={t.sections.knownHosts} className="max-h-list overflow-y-auto divide-y divide-hairline">
            {listing.hosts.map((host) => {
              const label = serverLabel(host.address, host.port);
              return (
                <li key={`${host.address}\n${host.port}\n${host.keyType}`} className="flex items-center gap-3 py-2">
                  <div className="min-w-0 flex-1">
                    <div className="truncate" title={label}>
                      <UserText text={label} />
                    </div>
                    <div className="selectable truncate font-mono text-meta text-ink-subtle whitespace-pre">
                      {`${host.keyType}  ${host.fingerprint}`}
                    </div>
                  </div>
                  <Button size="sm" aria-label={t.forgetLabel(label)} onClick={() => forget(host)}>
                    {t.forget}
                  </Button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
    </SettingsSection>
  );
}
