import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import type { Plugin } from "vite";

// The build's rewrites of xterm.js's own module, for faults of that version
// that cost the page its speed. Each finds exactly the text it expects or
// fails the build, so an xterm.js upgrade looks at it again instead of
// silently losing it.

export const XTERM_MODULE = "/node_modules/@xterm/xterm/lib/xterm.mjs";

/** `code` with each of the `count` copies of `text` replaced; throws, naming `what`, if there are more or fewer. */
export function replaceExactly(code: string, text: string, count: number, replacement: string, what: string): string {
  const found = code.split(text).length - 1;
  if (found !== count) {
    throw new Error(`xterm.js: expected ${count} ${what} (${text}), found ${found}; look at ui/plugins again for this version`);
  }
  return code.replaceAll(text, replacement);
}

/** A Vite plugin that rewrites xterm.js's module and fails the build if it never saw it. */
export function xtermModuleRewrite(name: string, rewrite: (code: string) => string): Plugin {
  let rewritten = false;
  return {
    name,
    apply: "build",
    buildStart() {
      rewritten = false;
    },
    transform(code, id) {
      if (!id.replace(/\?.*$/, "").endsWith(XTERM_MODULE)) return null;
      rewritten = true;
      return { code: rewrite(code), map: null };
    },
    buildEnd(error) {
      if (!error && !rewritten) this.error(`xterm.js's module (${XTERM_MODULE}) was not part of the build`);
    },
  };
}

/** The installed xterm.js's module text, for the rewrites' tests. */
export function installedXtermModule(): string {
  const manifest = createRequire(import.meta.url).resolve("@xterm/xterm/package.json");
  return readFileSync(path.join(path.dirname(manifest), "lib/xterm.mjs"), "utf8");
}
