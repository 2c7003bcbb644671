// The page's layers, kept visible like the C++ build keeps core's:
//   app -> features -> shared.
// Shared folders (api, text, styles, kit, stores) import no feature and not
// the app; a feature imports shared folders, its own files, and another
// feature only through that feature's index, and only one it builds on.
import path from "node:path";

export const SHARED = new Set(["api", "text", "styles", "kit", "stores"]);
export const APP = new Set(["app"]);
// Test support may reach anything; nothing of the product may import it.
export const TEST = new Set(["test"]);

// The features each feature builds on, like the C++ areas' link lists: the
// features stay a graph without cycles (a test checks it), and what two
// features both need lives in a shared folder or at the app. A feature not
// listed builds on none.
export const FEATURE_USES = {
  commands: ["terminal"],
  hosts: ["commands"],
  keychain: ["commands", "hosts"],
  palette: ["commands", "hosts"],
  prompts: [],
  settings: ["commands", "prompts"],
  terminal: [],
  vault: [],
  workspace: ["commands", "hosts", "terminal"],
};

/** A cycle of features in `uses` as the list of its names (first one repeated), or null. */
export function featureCycle(uses) {
  const state = new Map(); // feature -> "open" while on the path, "done" after
  const visit = (feature, trail) => {
    if (state.get(feature) === "done") return null;
    if (state.get(feature) === "open") return [...trail.slice(trail.indexOf(feature)), feature];
    state.set(feature, "open");
    for (const next of uses[feature] ?? []) {
      const cycle = visit(next, [...trail, feature]);
      if (cycle) return cycle;
    }
    state.set(feature, "done");
    return null;
  };
  for (const feature of Object.keys(uses)) {
    const cycle = visit(feature, []);
    if (cycle) return cycle;
  }
  return null;
}

// A file directly in src/ (main.tsx) belongs to the app; an import of a
// folder ("../api") names that folder's index.
function areaOf(file, srcRoot, isImport) {
  const rel = path.relative(srcRoot, file);
  if (rel === "" || rel.startsWith("..")) return null;
  const parts = rel.split(path.sep);
  if (parts.length > 1) return { area: parts[0], rest: parts.slice(1).join("/") };
  if (isImport && !/\.\w+$/.test(parts[0])) return { area: parts[0], rest: "" };
  return { area: "app", rest: "" };
}

function kindOf(area) {
  if (SHARED.has(area)) return "shared";
  if (APP.has(area)) return "app";
  if (TEST.has(area)) return "test";
  return "feature";
}

function isIndex(rest) {
  return rest === "" || /^index\.(ts|tsx)$/.test(rest) || rest === "index";
}

/** The reason an import from `fromFile` of `specifier` breaks the layers, or null. */
export function layerViolation(fromFile, specifier, srcRoot) {
  if (!specifier.startsWith(".")) return null;
  const from = areaOf(fromFile, srcRoot, false);
  if (!from) return null;
  const target = areaOf(path.resolve(path.dirname(fromFile), specifier), srcRoot, true);
  if (!target || target.area === from.area) return null;
  const fromKind = kindOf(from.area);
  const toKind = kindOf(target.area);
  const isTestFile = /\.test\.(ts|tsx)$/.test(fromFile);
  if (toKind === "test" && !isTestFile && fromKind !== "test") return `only tests may import ${target.area}/`;
  if (fromKind === "test" || isTestFile) return null;
  if (fromKind === "shared" && (toKind === "feature" || toKind === "app"))
    return `${from.area}/ is shared and may not import ${target.area}/`;
  if (fromKind === "feature" && toKind === "app") return `${from.area}/ may not import the app`;
  if (fromKind === "feature" && toKind === "feature") {
    if (!isIndex(target.rest)) return `${from.area}/ may use ${target.area}/ only through its index`;
    if (!(FEATURE_USES[from.area] ?? []).includes(target.area))
      return `${from.area}/ does not build on ${target.area}/ (FEATURE_USES in lint/layers.js)`;
  }
  return null;
}

export const layersPlugin = {
  rules: {
    layers: {
      meta: { type: "problem", schema: [{ type: "string" }], messages: { layer: "{{reason}}" } },
      create(context) {
        const srcRoot = context.options[0];
        const check = (node) => {
          const specifier = node.source?.value;
          if (typeof specifier !== "string") return;
          const reason = layerViolation(context.filename, specifier, srcRoot);
          if (reason) context.report({ node: node.source, messageId: "layer", data: { reason } });
        };
        return { ImportDeclaration: check, ExportNamedDeclaration: check, ExportAllDeclaration: check, ImportExpression: check };
      },
    },
  },
};
