// The processes of this machine as /proc shows them, for checks that count
// what a program or a server has running.
import fs from "node:fs";

// pid -> [parent pid, command name] for every process now.
export function processTable() {
  const table = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      const comm = stat.slice(stat.indexOf("(") + 1, close);
      const ppid = Number(stat.slice(close + 2).split(" ")[1]);
      table.set(Number(name), [ppid, comm]);
    } catch {
      // ended meanwhile
    }
  }
  return table;
}

export function descendants(root, table = processTable()) {
  const out = [];
  let frontier = [root];
  while (frontier.length > 0) {
    const next = [];
    for (const [pid, [ppid]] of table) if (frontier.includes(ppid)) next.push(pid);
    out.push(...next);
    frontier = next;
  }
  return out;
}
