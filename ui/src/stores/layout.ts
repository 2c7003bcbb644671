// The panes of a terminal tab as a binary tree of splits; pure functions.

export type LayoutNode =
  | { type: "pane"; id: string }
  | { type: "split"; id: string; dir: "row" | "column"; ratio: number; a: LayoutNode; b: LayoutNode };

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Divider {
  id: string;
  dir: "row" | "column";
  at: number;
  area: Rect;
}

export interface LayoutGeometry {
  panes: Array<{ id: string; rect: Rect }>;
  dividers: Divider[];
}

export function paneIds(node: LayoutNode): string[] {
  return node.type === "pane" ? [node.id] : [...paneIds(node.a), ...paneIds(node.b)];
}

export function splitPane(node: LayoutNode, paneId: string, dir: "row" | "column", newPaneId: string, splitId: string): LayoutNode {
  if (node.type === "pane") {
    return node.id === paneId ? { type: "split", id: splitId, dir, ratio: 0.5, a: node, b: { type: "pane", id: newPaneId } } : node;
  }
  const a = splitPane(node.a, paneId, dir, newPaneId, splitId);
  const b = splitPane(node.b, paneId, dir, newPaneId, splitId);
  return a === node.a && b === node.b ? node : { ...node, a, b };
}

export function removePane(node: LayoutNode, paneId: string): LayoutNode | null {
  if (node.type === "pane") return node.id === paneId ? null : node;
  const a = removePane(node.a, paneId);
  const b = removePane(node.b, paneId);
  if (!a) return b;
  if (!b) return a;
  return a === node.a && b === node.b ? node : { ...node, a, b };
}

export function setSplitRatio(node: LayoutNode, splitId: string, ratio: number): LayoutNode {
  if (node.type === "pane") return node;
  if (node.id === splitId) return { ...node, ratio: Math.min(0.9, Math.max(0.1, ratio)) };
  const a = setSplitRatio(node.a, splitId, ratio);
  const b = setSplitRatio(node.b, splitId, ratio);
  return a === node.a && b === node.b ? node : { ...node, a, b };
}

export function layoutGeometry(node: LayoutNode): LayoutGeometry {
  const out: LayoutGeometry = { panes: [], dividers: [] };
  const walk = (n: LayoutNode, r: Rect, dividers: Divider[]) => {
    if (n.type === "pane") {
      out.panes.push({ id: n.id, rect: r });
      return;
    }
    let a: Rect, b: Rect, at: number;
    if (n.dir === "row") {
      const w = r.width * n.ratio;
      a = { ...r, width: w };
      b = { ...r, left: r.left + w, width: r.width - w };
      at = r.left + w;
    } else {
      const h = r.height * n.ratio;
      a = { ...r, height: h };
      b = { ...r, top: r.top + h, height: r.height - h };
      at = r.top + h;
    }
    dividers.push({ id: n.id, dir: n.dir, at, area: r });
    walk(n.a, a, dividers);
    walk(n.b, b, dividers);
  };
  walk(node, { left: 0, top: 0, width: 100, height: 100 }, out.dividers);
  return out;
}

export function neighbourPane(node: LayoutNode, paneId: string, direction: "left" | "right" | "up" | "down"): string | null {
  const { panes } = layoutGeometry(node);
  const from = panes.find((p) => p.id === paneId);
  if (!from) return null;
  const centre = (r: Rect) => ({ x: r.left + r.width / 2, y: r.top + r.height / 2 });
  const c = centre(from.rect);
  const horizontal = direction === "left" || direction === "right";
  const sign = direction === "right" || direction === "down" ? 1 : -1;
  let best: { id: string; score: number } | null = null;
  for (const pane of panes) {
    if (pane.id === paneId) continue;
    const p = centre(pane.rect);
    const ahead = sign * (horizontal ? p.x - c.x : p.y - c.y);
    if (ahead <= 0.01) continue;
    const score = ahead + 2 * Math.abs(horizontal ? p.y - c.y : p.x - c.x);
    if (!best || score < best.score) best = { id: pane.id, score };
  }
  return best?.id ?? null;
}
