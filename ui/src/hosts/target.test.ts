import { describe, expect, it } from "vitest";
import { parseTarget, targetLabel } from "./target";

describe("parseTarget", () => {
  it.each([
    ["db1", "admin", null],
    ["db1:2222", "admin", { username: "admin", address: "db1", port: 2222 }],
    ["192.0.2.7", "admin", { username: "admin", address: "192.0.2.7", port: 22 }],
    ["root@192.0.2.7", "admin", { username: "root", address: "192.0.2.7", port: 22 }],
    ["ssh root@192.0.2.7:22", "admin", { username: "root", address: "192.0.2.7", port: 22 }],
    ["  ssh://root@192.0.2.7  ", "admin", { username: "root", address: "192.0.2.7", port: 22 }],
    ["[2001:db8::1]:2200", "admin", { username: "admin", address: "2001:db8::1", port: 2200 }],
    ["2001:db8::1", "admin", null],
    ["web:0", "admin", null],
    ["web:65536", "admin", null],
    ["web:100000", "admin", null],
    ["web.example/x", "admin", null],
    ["192.0.2.7", "", null],
    ["root@192.0.2.7", "", { username: "root", address: "192.0.2.7", port: 22 }],
    ["a:b@web", "", { username: "a:b", address: "web", port: 22 }],
    ["root@web; rm -rf /", "", null],
  ])("%j with default user %j", (text, user, want) => {
    expect(parseTarget(text, user)).toEqual(want);
  });
});

describe("targetLabel", () => {
  it.each([
    [{ username: "root", address: "2001:db8::1", port: 22 }, "root@[2001:db8::1]"],
    [{ username: "root", address: "192.0.2.7", port: 2222 }, "root@192.0.2.7:2222"],
  ])("%j reads %s", (target, want) => expect(targetLabel(target)).toBe(want));
});
