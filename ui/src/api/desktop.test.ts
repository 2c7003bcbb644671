import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DesktopBridge } from "./desktop";
import { askEarly } from "./early";
import { FRAME_BINARY, FRAME_JSON, encodeFrame } from "./frames";

// The desktop bridge against a scripted fetch that answers as the window does.

const encoder = new TextEncoder();
const jsonFrame = (value: unknown) => encodeFrame(FRAME_JSON, encoder.encode(JSON.stringify(value)));

interface Stream {
  push: (bytes: Uint8Array) => void;
  end: () => void;
}

function streamed(): { response: Response; stream: Stream } {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => (controller = c) });
  return {
    response: new Response(body, { status: 200 }),
    stream: { push: (b) => controller.enqueue(b), end: () => controller.close() },
  };
}

type Route = (url: string, init: RequestInit | undefined) => Response | Promise<Response>;
let route: Route;
const requests: Array<{ url: string; init: RequestInit | undefined }> = [];

beforeEach(() => {
  requests.length = 0;
  vi.stubGlobal("fetch", (url: string, init?: RequestInit) => {
    requests.push({ url, init });
    return Promise.resolve(route(url, init));
  });
});
afterEach(() => vi.unstubAllGlobals());

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("DesktopBridge commands", () => {
  it.each([
    [200, "[1,2]", "resolves", [1, 2]],
    [200, "null", "resolves", null],
    [400, '{"code":"locked","message":"Zevrol is locked."}', "rejects", { code: "locked", message: "Zevrol is locked." }],
    [400, '"invalid args `id` for command `hosts_env`"', "rejects", "invalid args `id` for command `hosts_env`"],
  ])("a %i answer %s %s", async (status, body, outcome, value) => {
    route = () => new Response(body, { status });
    const call = new DesktopBridge().invoke("hosts_env", { id: "x" });
    if (outcome === "resolves") await expect(call).resolves.toEqual(value);
    else await expect(call).rejects.toEqual(value);
    expect(requests[0]).toMatchObject({ url: "/ipc/hosts_env", init: { method: "POST", body: '{"id":"x"}' } });
  });

  it("takes an answer asked early once, for the same command without arguments", async () => {
    let answers = 0;
    route = () => new Response(String(++answers), { status: 200 });
    askEarly(["vault_status"]);
    const bridge = new DesktopBridge();
    await expect(bridge.invoke("vault_status", { id: "x" })).resolves.toBe(2);
    await expect(bridge.invoke("vault_status", {})).resolves.toBe(1);
    await expect(bridge.invoke("vault_status", {})).resolves.toBe(3);
    expect(requests.map((r) => r.init?.body)).toEqual(["{}", '{"id":"x"}', "{}"]);
  });

  it("turns an answer the wire does not know into an Error", async () => {
    route = () => new Response("", { status: 500 });
    await expect(new DesktopBridge().invoke("app_info", {})).rejects.toBeInstanceOf(Error);
  });

  it("sends a channel as its id and terminal input as a raw body with its header", async () => {
    const { response } = streamed();
    route = (url) => (url.startsWith("/channel/") ? response : new Response("true", { status: 200 }));
    const bridge = new DesktopBridge();
    const channel = bridge.createChannel();
    await bridge.invoke("terminal_open", { id: "s1", channel });
    expect(requests[0]?.url).toBe(`/channel/${channel.id}`);
    expect(JSON.parse(String(requests[1]?.init?.body))).toEqual({ id: "s1", channel: channel.id });
    const bytes = new Uint8Array([0x03]);
    await expect(bridge.invokeRaw("terminal_write", bytes, { "x-zevrol-terminal": "s1" })).resolves.toBe(true);
    expect(requests[2]?.init).toMatchObject({ body: bytes, headers: { "x-zevrol-terminal": "s1", "Content-Type": "application/octet-stream" } });
    channel.close();
  });

  it("hands a channel's byte frames and JSON frames on in order", async () => {
    const { response, stream } = streamed();
    route = () => response;
    const channel = new DesktopBridge().createChannel();
    const seen: unknown[] = [];
    channel.onmessage = (m) => seen.push(m.kind === "bytes" ? Array.from(m.data) : m.value);
    const both = new Uint8Array([...encodeFrame(FRAME_BINARY, new Uint8Array([104, 105])), ...jsonFrame({ state: "connected" })]);
    stream.push(both.subarray(0, 3));
    stream.push(both.subarray(3));
    stream.push(encodeFrame(FRAME_BINARY, new Uint8Array(0)));
    await flush();
    expect(seen).toEqual([[104, 105], { state: "connected" }, []]);
  });
});

describe("DesktopBridge events", () => {
  it("opens one stream for every listener and calls each with its event's payload", async () => {
    const { response, stream } = streamed();
    route = () => response;
    const bridge = new DesktopBridge();
    const vault = vi.fn();
    const prompt = vi.fn();
    const stopVault = await bridge.listen("zevrol://vault", vault);
    await bridge.listen("zevrol://prompt", prompt);
    expect(requests.filter((r) => r.url === "/events")).toHaveLength(1);
    stream.push(jsonFrame({ event: "zevrol://vault", payload: { unlocked: false } }));
    stream.push(jsonFrame({ event: "zevrol://prompt", payload: { id: "p" } }));
    await flush();
    stopVault();
    stream.push(jsonFrame({ event: "zevrol://vault", payload: { unlocked: false } }));
    await flush();
    expect(vault.mock.calls).toEqual([[{ unlocked: false }]]);
    expect(prompt.mock.calls).toEqual([[{ id: "p" }]]);
  });

  it("rejects the subscription when the stream cannot be opened", async () => {
    route = () => new Response("", { status: 404 });
    await expect(new DesktopBridge().listen("zevrol://vault", vi.fn())).rejects.toBeInstanceOf(Error);
  });
});
