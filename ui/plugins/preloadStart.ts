import type { Plugin, Rollup } from "vite";

type OutputBundle = Rollup.OutputBundle;
type OutputChunk = Rollup.OutputChunk;

// The page's first script reads the application's script (src/start.tsx and
// what it imports) only once the first frame has begun. Named as a module to
// preload in index.html, it is fetched while the first script and that frame
// come, and the import then finds it fetched (WebKit still compiles it then).

export const START_MODULE = "src/start.tsx";

/** The chunk of `moduleEnding` and the chunks it imports, in load order; throws if no chunk has it. */
export function chunksOf(bundle: OutputBundle, moduleEnding: string): string[] {
  const chunks = Object.values(bundle).filter((file): file is OutputChunk => file.type === "chunk");
  const start = chunks.find((chunk) => chunk.facadeModuleId?.endsWith(moduleEnding));
  if (!start) throw new Error(`no chunk holds ${moduleEnding}`);
  const entries = new Set(chunks.filter((chunk) => chunk.isEntry).map((chunk) => chunk.fileName));
  const out: string[] = [];
  const visit = (name: string) => {
    if (out.includes(name) || entries.has(name)) return;
    const chunk = bundle[name] as OutputChunk;
    chunk.imports.forEach(visit);
    out.push(name);
  };
  visit(start.fileName);
  return out;
}

export function preloadStart(): Plugin {
  return {
    name: "zevrol-preload-start",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, context) {
        if (!context.bundle) return [];
        return chunksOf(context.bundle, START_MODULE).map((fileName) => ({
          tag: "link",
          attrs: { rel: "modulepreload", crossorigin: true, href: `/${fileName}` },
          injectTo: "head" as const,
        }));
      },
    },
  };
}
