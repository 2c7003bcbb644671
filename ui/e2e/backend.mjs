// A stand-in back end for the built page: it serves ui/dist under the same
// content-security policy as the window, and answers the window's wire
// (docs/wire.md) from a small scripted state.
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import path from "node:path";

// The version the back end answers: the page's own, which the build checks
// against the project's (CMakeLists.txt).
const PAGE_VERSION = JSON.parse(readFileSync(new URL("../package.json", import.meta.url), "utf8")).version;

// The back end's flow control (docs/wire.md, "Flow control"): reading pauses
// above this many unacknowledged bytes and resumes at or below the other.
const PAUSE_ABOVE = 2097152;
const RESUME_AT = 524287;

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
};

function frame(kind, payload) {
  const body = Buffer.from(payload);
  const head = Buffer.alloc(5);
  head[0] = kind;
  head.writeUInt32BE(body.length, 1);
  return Buffer.concat([head, body]);
}

/** The policy the window serves, with the hashes of the scripts that index.html loads. */
export async function policyFor(dist, html) {
  const hashes = [];
  for (const match of html.matchAll(/<script[^>]*\ssrc="([^"]+)"/g)) {
    const bytes = await readFile(path.join(dist, match[1]));
    hashes.push(`'sha256-${createHash("sha256").update(bytes).digest("base64")}'`);
  }
  return [
    "default-src 'self'",
    "img-src 'self' data: blob:",
    "style-src 'self' 'unsafe-inline'",
    "font-src 'self' data:",
    "connect-src 'self'",
    `script-src 'self' ${hashes.join(" ")}`,
  ].join("; ");
}

export async function startBackend(dist, state) {
  const calls = [];
  const eventStreams = new Set();
  let eventStreamsOpened = 0;
  // Terminal channels by id: the page's open stream, and what was sent before it attached.
  const channels = new Map();
  const channelOf = (id) => {
    if (!channels.has(id)) channels.set(id, { stream: null, pending: [] });
    return channels.get(id);
  };
  const toChannel = (id, bytes) => {
    const channel = channelOf(id);
    if (channel.stream) channel.stream.write(bytes);
    else channel.pending.push(bytes);
  };
  const terminals = new Map(); // session id -> channel id
  // With state.catBytes set, a line typed into a terminal answers with those
  // bytes (as a shell's cat would), then the cursor question, keeping the
  // window's flow control: no more than 2,097,152 bytes unacknowledged, going
  // on once at most 524,287 are. With state.catHoldAt set too, it stops at
  // that many bytes until state.releaseCat() is called.
  const cats = new Map();
  const startCat = (id, channelId, source) => {
    let at = 0;
    let unacked = 0;
    let paused = false;
    const pump = () => {
      const channel = channelOf(channelId);
      while (at < source.length && unacked <= PAUSE_ABOVE && channel.stream) {
        if (state.catHoldAt !== undefined && at >= state.catHoldAt) {
          state.catHoldAt = undefined;
          state.releaseCat = () => {
            state.releaseCat = undefined;
            pump();
          };
          return;
        }
        const piece = source.subarray(at, at + 65536);
        at += piece.length;
        unacked += piece.length;
        if (!channel.stream.write(frame(1, piece))) {
          channel.stream.once("drain", pump);
          return;
        }
      }
      if (at >= source.length) {
        cats.delete(id);
        toChannel(channelId, frame(1, "\x1b[6n"));
      } else paused = unacked > PAUSE_ABOVE;
    };
    cats.set(id, {
      acked(bytes) {
        unacked = Math.max(0, unacked - bytes);
        if (paused && unacked <= RESUME_AT) {
          paused = false;
          pump();
        }
      },
    });
    pump();
  };
  const html = await readFile(path.join(dist, "index.html"), "utf8");
  const policy = await policyFor(dist, html);

  const answers = {
    settings_all: () => state.settings,
    vault_status: () => state.vault,
    vault_unlock_with_keychain: () => state.vault,
    vault_touch: () => null,
    hosts_list: () => ({ hosts: state.hosts ?? [], groups: state.groups ?? [] }),
    hosts_create: ({ input }) => {
      if (state.refuseCreate) throw { code: "invalid", message: state.refuseCreate };
      const host = {
        id: `host-${(state.hosts ?? []).length + 1}`, groupId: input.groupId ?? null, label: input.label || input.address,
        address: input.address, port: input.port, username: input.username, authMethod: input.authMethod,
        hasPassword: Boolean(input.password), keyId: input.keyId, jumpHostId: input.jumpHostId, startupCommand: "",
        hasEnv: false, keepaliveSecs: input.keepaliveSecs, color: input.color, notes: input.notes, tags: input.tags,
        recordLog: input.recordLog, lastConnectedAt: null, createdAt: 0, updatedAt: 0,
      };
      state.hosts = [...(state.hosts ?? []), host];
      return host;
    },
    hosts_move: ({ ids, groupId }) => {
      for (const host of state.hosts ?? []) if (ids.includes(host.id)) host.groupId = groupId;
      return null;
    },
    groups_move: ({ id, parentId }) => {
      const group = (state.groups ?? []).find((g) => g.id === id);
      if (group) group.parentId = parentId;
      return group ?? null;
    },
    keys_list: () => state.keys ?? [],
    hosts_import_preview: () => state.importPreview ?? { path: "/home/u/.ssh/config", hosts: [], warnings: [] },
    keys_generate: (args) => {
      const key = {
        id: `key-${(state.keys ?? []).length + 1}`, name: args.name.trim(), algorithm: "ssh-ed25519", bits: 256,
        publicKey: `ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHN0YW5kLWluIGtleSBmb3IgdGhlIGNoZWNrcw ${args.comment}`,
        fingerprint: "SHA256:c3RhbmQtaW4ga2V5IGZvciB0aGUgY2hlY2tzIG9ubHk", usedBy: [], createdAt: 0,
      };
      state.keys = [...(state.keys ?? []), key];
      return key;
    },
    settings_set: (args) => {
      state.settings[args.key] = args.value;
      return null;
    },
    vault_keychain_available: () => false,
    known_hosts_list: () => state.knownHosts ?? [],
    known_hosts_forget: (args) => {
      state.knownHosts = (state.knownHosts ?? []).filter((h) => h.address !== args.address || h.port !== args.port);
      return null;
    },
    app_info: () => ({ version: PAGE_VERSION, dbPath: "/tmp/zevrol.db", platform: "linux", logDir: "/tmp/logs" }),
    // A terminal that greets, then echoes every input back as output.
    terminal_open: (args) => {
      terminals.set(args.id, args.channel);
      toChannel(args.channel, frame(2, JSON.stringify({ state: "connecting" })));
      toChannel(args.channel, frame(2, JSON.stringify({ state: "connected" })));
      toChannel(args.channel, frame(1, "hello from the stand-in\r\n$ "));
      return null;
    },
    terminal_write: (_args, body, headers) => {
      const channel = terminals.get(headers["x-zevrol-terminal"]);
      if (!channel) return false;
      if (state.catBytes && body.includes(13)) startCat(headers["x-zevrol-terminal"], channel, state.catBytes);
      else toChannel(channel, frame(1, body));
      return true;
    },
    "plugin:clipboard_write": () => null,
    terminal_resize: () => null,
    terminal_ack: ({ id, bytes }) => {
      const cat = cats.get(id);
      if (cat) cat.acked(bytes);
      return null;
    },
    terminal_close: () => null,
  };

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (req.method === "POST" && url.pathname.startsWith("/ipc/")) {
      const name = decodeURIComponent(url.pathname.slice(5));
      const chunks = [];
      for await (const chunk of req) chunks.push(chunk);
      const body = Buffer.concat(chunks);
      const raw = req.headers["content-type"] === "application/octet-stream";
      const text = raw ? "" : body.toString("utf8");
      const args = text ? JSON.parse(text) : null;
      calls.push(raw ? { name, body, headers: req.headers } : { name, args });
      const answer = answers[name];
      res.setHeader("Content-Type", "application/json");
      if (!answer) {
        res.statusCode = 400;
        res.end(JSON.stringify(`Command ${name} not found`));
      } else {
        try {
          res.end(JSON.stringify(answer(args, body, req.headers)));
        } catch (refusal) {
          // A command's refusal: the CommandError as the body of a 400.
          res.statusCode = 400;
          res.end(JSON.stringify(refusal));
        }
      }
      return;
    }
    if (req.method === "GET" && url.pathname.startsWith("/channel/")) {
      const channel = channelOf(decodeURIComponent(url.pathname.slice(9)));
      res.writeHead(200, { "Content-Type": "application/octet-stream", "Cache-Control": "no-store" });
      res.flushHeaders();
      channel.stream = res;
      for (const bytes of channel.pending.splice(0)) res.write(bytes);
      eventStreams.add(res); // ended with the others on close
      req.on("close", () => {
        channel.stream = null;
        eventStreams.delete(res);
      });
      return;
    }
    if (req.method === "GET" && url.pathname === "/events") {
      eventStreamsOpened++;
      res.writeHead(200, { "Content-Type": "application/octet-stream", "Cache-Control": "no-store" });
      res.flushHeaders();
      eventStreams.add(res);
      req.on("close", () => eventStreams.delete(res));
      return;
    }
    // A script asked to fail a number of times, as a lost load would; `seen` counts its requests.
    if (state.failLoads?.pattern.test(url.pathname)) state.failLoads.seen = (state.failLoads.seen ?? 0) + 1;
    if (state.failLoads?.times > 0 && state.failLoads.pattern.test(url.pathname)) {
      state.failLoads.times--;
      res.writeHead(503);
      res.end();
      return;
    }
    let file = url.pathname === "/" ? "/index.html" : url.pathname;
    file = path.normalize(file).replace(/^(\.\.[/\\])+/, "");
    try {
      const body = await readFile(path.join(dist, file));
      const headers = { "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream" };
      if (file === "/index.html") headers["Content-Security-Policy"] = policy;
      res.writeHead(200, headers);
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    calls,
    policy,
    eventStreamsOpened: () => eventStreamsOpened,
    emit(event, payload) {
      const bytes = frame(2, JSON.stringify({ event, payload }));
      for (const stream of eventStreams) stream.write(bytes);
    },
    close() {
      for (const stream of eventStreams) stream.destroy();
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
