// The project's version, from project() in CMakeLists.txt: what the program
// built from this tree answers and shows.
import fs from "node:fs";

const lists = fs.readFileSync(new URL("../../../CMakeLists.txt", import.meta.url), "utf8");
const found = /^project\(zevrol VERSION ([0-9.]+)/m.exec(lists);
if (!found) throw new Error("no version in CMakeLists.txt's project()");
export const PROJECT_VERSION = found[1];
