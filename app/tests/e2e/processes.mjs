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

// The web processes of programs named `zevrol` below `root`, each with its
// program's pid.
export function webProcesses(root = process.pid, table = processTable()) {
  return descendants(root, table)
    .filter((pid) => {
      const [ppid, comm] = table.get(pid) ?? [];
      return comm?.startsWith("WebKitWebProces") && table.get(ppid)?.[1] === "zevrol";
    })
    .map((pid) => ({ pid, program: table.get(pid)[0] }));
}

// Whether `pid` runs (a zombie has ended).
export const alive = (pid) => {
  try {
    return !/\) Z /.test(fs.readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
};
