import { describe, expect, it } from "vitest";
import { FRAME_BINARY, FRAME_JSON, FrameReader, encodeFrame, frameJson } from "./frames";

const json = (value: unknown) => encodeFrame(FRAME_JSON, new TextEncoder().encode(JSON.stringify(value)));

function joined(...parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

describe("FrameReader", () => {
  const stream = joined(
    encodeFrame(FRAME_BINARY, new Uint8Array([1, 2, 3])),
    encodeFrame(FRAME_BINARY, new Uint8Array(0)),
    json({ state: "connected" }),
    encodeFrame(FRAME_BINARY, new Uint8Array(300).fill(7)),
  );

  // The frames read, with the parts of cut byte frames and the byte frames in a row joined: what a terminal sees.
  function read(chunks: Uint8Array[]): Array<number[] | unknown> {
    const reader = new FrameReader();
    const out: Array<number[] | unknown> = [];
    for (const frame of chunks.flatMap((chunk) => reader.push(chunk))) {
      const last = out.at(-1);
      if (frame.kind === FRAME_JSON) out.push({ json: frameJson(frame) });
      else if (Array.isArray(last)) last.push(...frame.payload);
      else out.push(Array.from(frame.payload));
    }
    return out;
  }

  it.each([1, 2, 5, 7, 64, stream.length])("reads the same from chunks of %i bytes", (size) => {
    const chunks = [];
    for (let at = 0; at < stream.length; at += size) chunks.push(stream.subarray(at, at + size));
    expect(read(chunks)).toEqual([[1, 2, 3], { json: { state: "connected" } }, new Array(300).fill(7)]);
  });

  it("hands on a byte frame cut between chunks in its parts, each a view of its own chunk, and joins only a header", () => {
    const reader = new FrameReader();
    const cut = stream.length - 100;
    const tail = joined(stream.subarray(cut), encodeFrame(FRAME_BINARY, new Uint8Array([9])).subarray(0, 3));
    const first = reader.push(stream.subarray(0, cut));
    const second = reader.push(tail);
    const third = reader.push(new Uint8Array([0, 1, 9]));
    expect([...first, ...second, ...third].map((f) => f.payload.length)).toEqual([3, 0, 21, 200, 100, 1]);
    expect(first.at(-1)?.payload.buffer).toBe(stream.buffer);
    expect(second[0]?.payload.buffer).toBe(tail.buffer);
    expect(Array.from(third[0]?.payload ?? [])).toEqual([9]);
  });

  it("joins a JSON frame cut between chunks whole", () => {
    const frame = json({ state: "closed", reason: "the server closed it." });
    const reader = new FrameReader();
    expect(reader.push(frame.subarray(0, 9))).toEqual([]);
    expect(reader.push(frame.subarray(9, 20))).toEqual([]);
    expect(reader.push(frame.subarray(20)).map(frameJson)).toEqual([{ state: "closed", reason: "the server closed it." }]);
  });

  it("reads a length above 2^31 as unsigned: a JSON frame waits for it, a byte frame goes on with it", () => {
    expect(new FrameReader().push(new Uint8Array([FRAME_JSON, 0x80, 0, 0, 0, 9]))).toEqual([]);
    const bytes = new FrameReader();
    expect(bytes.push(new Uint8Array([FRAME_BINARY, 0x80, 0, 0, 0, 9])).map((f) => Array.from(f.payload))).toEqual([[9]]);
    expect(bytes.push(new Uint8Array([FRAME_JSON, 0, 0, 0, 0])).map((f) => [f.kind, f.payload.length])).toEqual([[FRAME_BINARY, 5]]);
  });
});
