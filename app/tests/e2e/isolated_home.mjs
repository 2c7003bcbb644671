// A home of its own for one run of the program: its XDG folders and its
// database under a fresh temporary folder, so nothing of the person running
// the checks (their settings, their database, their accessibility bus) is
// read or changed.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

// `prefix` names the temporary folder; `db` is the database's path inside it.
export function isolatedHome(prefix, { db = path.join("db", "zevrol.db"), extra = {} } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    ZEVROL_DB: path.join(home, db),
    NO_AT_BRIDGE: "1",
    ...extra,
  };
  return { home, env };
}
