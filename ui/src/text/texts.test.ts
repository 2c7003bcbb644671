import { describe, expect, it } from "vitest";
import { plural } from "./plural";
import { texts } from "./texts";

/** Every plain text of the table, and what the templates answer for sample parameters, by path. */
function everyText(node: unknown, path: string, out: Array<[string, string]>): Array<[string, string]> {
  if (typeof node === "string") out.push([path, node]);
  else if (typeof node === "function") {
    if (node === plural) return out;
    const samples: unknown[][] = [[0], [1], [2, 3], ["name"], ["a", "b"], [["x", "y"]], [[]], [null, null], [0, null], [null, "HUP"]];
    for (const args of samples) {
      let result: unknown;
      try {
        result = (node as (...a: unknown[]) => unknown)(...args);
      } catch {
        continue; // parameters of another kind than this template takes
      }
      if (typeof result === "string") out.push([`${path}(${args.map((a) => JSON.stringify(a)).join(", ")})`, result]);
    }
  } else if (node && typeof node === "object") {
    for (const [key, value] of Object.entries(node)) everyText(value, path ? `${path}.${key}` : key, out);
  }
  return out;
}

describe("the text table", () => {
  const all = everyText(texts, "", []);

  it("has its sixteen sections in order", () => {
    expect(Object.keys(texts)).toEqual([
      "common", "status", "nav", "actions", "vault", "hosts", "group", "hostForm",
      "importConfig", "keychain", "terminal", "prompts", "tabs", "home", "palette", "settings",
    ]);
  });

  it.each(all.filter(([, text]) => text.includes("'")))("%s uses no straight apostrophe", (_path, text) => {
    expect(text).not.toContain("'");
  });

  it.each(all.filter(([, text]) => text.includes("...")))("%s writes its ellipsis as one character", (_path, text) => {
    expect(text).not.toContain("...");
  });

  // Zevrol keeps no port forwards and no monitoring history: no text may promise what it doesn't have.
  it.each(all.filter(([, text]) => /port forward|monitoring/i.test(text)))("%s names nothing Zevrol has not", (_path, text) => {
    expect(text).not.toMatch(/port forward|monitoring/i);
  });

  it("says of a deleted host only what is deleted with it", () => {
    expect(texts.hosts.deleteDetail).toBe("Its saved password and environment variables are deleted too. The server itself is not touched.");
  });

  it("checked enough texts to mean something", () => {
    // The two rules above only run for offending texts; this guards the walk.
    expect(all.length).toBeGreaterThan(200);
    expect(all.some(([, t]) => t.includes("’"))).toBe(true);
    expect(all.some(([, t]) => t.endsWith("…"))).toBe(true);
  });
});

// The keys every view may rely on, by section.
const KEYS: Record<string, string[]> = {
  common: [
    "appName cancel close save delete edit rename duplicate copy copied retry dismiss loading",
    "more show hide crashTitle plural",
  ],
  status: [
    "ok warn critical unknown",
  ],
  nav: [
    "label keychain settings lock palette collapse expand",
  ],
  actions: [
    "openKeychain openSettings searchHosts toggleSidebar nextTab previousTab sameHost closePane",
  ],
  vault: [
    "setUpTitle setUpIntro noRecovery password confirm setUp tooShort mismatch unlockTitle",
    "unlock sessionsRun capsLock openFailed strength.0 strength.1 strength.2 strength.3",
    "strength.4 strengthLabel",
  ],
  hosts: [
    "search searchLabel quickConnect quickHint clearSearch noMatch emptyTitle emptyDetail add",
    "addGroup import connect newTitle editTitle loadFailed saveFailed moveFailed deleteTitle",
    "deleteDetail deleteFailed moveTo moveTitle moveButton connectAll copyAddress topLevel",
    "actionsFor tree empty connectedNow dropTop moved dragCount",
  ],
  group: [
    "newTitle editTitle name parent create deleteTitle deleteDetail saveFailed newInside",
    "addHostInside",
  ],
  hostForm: [
    "sections.connection sections.signIn sections.session sections.organise label labelHint",
    "address addressPlaceholder port username auth authMethods.password authMethods.key",
    "authMethods.agent password passwordSaved passwordHint removePassword passwordWillGo",
    "keepPassword key chooseKey keyOption noKeys openKeychain agentHint.windows agentHint.other jump",
    "jumpHint noJump startup startupHint env envHint envName envValue addEnv removeEnv",
    "keepalive keepaliveHint group tags tagsHint color colors.none colors.red colors.orange",
    "colors.yellow colors.green colors.teal colors.blue colors.purple colors.pink notes record",
    "recordHint saveAndConnect create",
  ],
  importConfig: [
    "title intro choose pickTitle readFailed noHosts selectAll name address signIn via exists",
    "agent identity.ready identity.encrypted identity.missing identity.unreadable passphraseFor",
    "passphraseHint import failed done jumpHostsAdded skipped",
  ],
  keychain: [
    "title intro emptyTitle emptyDetail import generate loadFailed usedBy bits publicKey",
    "fingerprint copyPublic copyFingerprint copyToHost deleteTitle deleteDetail deleteFailed",
    "renameTitle name nameHint importTitle fromFile paste chooseFile pickTitle pasteLabel",
    "pastePlaceholder passphrase passphraseHint format.openSsh format.pem format.pkcs8",
    "format.ppk format.publicKey format.unknown encrypted ppkNote publicNote unknownNote",
    "importButton importFailed generateTitle kind kinds.ed25519 kinds.rsa4096 kindHints.ed25519",
    "kindHints.rsa4096 comment commentHint generating generateButton generateFailed",
    "installTitle installIntro installHost chooseHost installButton installing installed",
    "alreadyThere installFailed",
  ],
  terminal: [
    "untitled states.connecting states.connected states.waiting states.locked states.ended",
    "states.failed retryIn attempt retryNow stop reconnect exit splitRight splitDown closePane",
    "search searchPlaceholder next previous matches manyMatches matchCase regex copy paste",
    "selectAll clear zoomIn zoomOut zoomReset pasteTitle pasteDetail pasteDetailBracketed",
    "pasteButton pasteAlways openFailed clipboardFailed tabTitle reconnectedAt linkHint",
    "linkFailed",
  ],
  prompts: [
    "newHostTitle newHostIntro changedTitle changedIntro changedWhy fingerprint previous now",
    "accept replace understood reject passwordTitle password wrong save signIn",
  ],
  tabs: [
    "label close closeOthers closeRight closeTitle closeDetail closeButton activity",
  ],
  home: [
    "title recent hint",
  ],
  palette: [
    "placeholder empty groups.hosts groups.tabs groups.actions groups.terminal label",
  ],
  settings: [
    "title saveFailed sections.appearance sections.terminal sections.connection",
    "sections.security sections.knownHosts sections.about theme themes.dark themes.light",
    "themes.system fontFamily fontFamilyHint fontSize lineHeight cursorStyle cursorStyles.block",
    "cursorStyles.bar cursorStyles.underline cursorBlink scrollback wholeNumber copyOnSelect",
    "rightClickPaste rightClickPasteHint warnMultiline ctrlKToShell ctrlKToShellHint bell",
    "defaultUser defaultUserHint autoReconnect autoReconnectHint logDir logDirHint choose",
    "pickLogDir autoLock autoLockHint autoLockOptions.0 autoLockOptions.5 autoLockOptions.15",
    "autoLockOptions.30 autoLockOptions.60 autoLockOptions.240 autoLockOther keychainUnlock keychainHint",
    "keychainMissing keychainTitle keychainConfirm keychainOn changePassword changeTitle",
    "changeIntro current next changed changeFailed changeButton lockNow knownIntro knownEmpty",
    "forget forgetLabel version database copyPath",
  ],
};

function leafPaths(node: unknown, path: string, out: string[]): string[] {
  if (node && typeof node === "object" && !Array.isArray(node)) {
    for (const [key, value] of Object.entries(node)) leafPaths(value, path ? `${path}.${key}` : key, out);
  } else if (Array.isArray(node)) {
    node.forEach((_item, index) => out.push(`${path}.${index}`));
  } else {
    out.push(path);
  }
  return out;
}

describe("the keys of the table", () => {
  it.each(Object.keys(KEYS))("section %s holds exactly its keys", (section) => {
    const want = KEYS[section]!.join(" ").split(" ").sort();
    const have = leafPaths((texts as Record<string, unknown>)[section], "", []).sort();
    expect(have).toEqual(want);
  });
});

describe("plural and the templates", () => {
  it.each([
    [plural(0, "host"), "0 hosts"],
    [plural(1, "host"), "1 host"],
    [plural(2, "session keeps", "sessions keep"), "2 sessions keep"],
    [texts.vault.sessionsRun(0), ""],
    [texts.vault.sessionsRun(1), "1 session keeps running in the background."],
    [texts.importConfig.done(1, 0), "Imported 1 host"],
    [texts.importConfig.done(3, 2), "Imported 3 hosts and 2 keys"],
    [texts.importConfig.import(0), "Import"],
    [texts.terminal.exit(0, null), "The shell ended with code 0."],
    [texts.terminal.exit(null, null), "The shell ended."],
    [texts.terminal.exit(1, "TERM"), "The shell was ended by TERM."],
    [texts.terminal.tabTitle("web", 1), "web"],
    [texts.terminal.tabTitle("web", 2), "web (2)"],
    [texts.terminal.matches(1, 0), "No matches"],
    [texts.keychain.usedBy([]), "Not used by any host"],
    [texts.keychain.usedBy(["a", "b"]), "Used by a, b"],
    [texts.hostForm.removeEnv(""), "Remove this variable"],
    [texts.tabs.closeTitle(1), "Close 1 running session?"],
    [texts.tabs.closeTitle(3), "Close 3 running sessions?"],
    [texts.terminal.linkHint("https://x", true), "https://x\n⌘+click to open"],
  ])("gives %j", (actual, expected) => {
    expect(actual).toBe(expected);
  });
});
