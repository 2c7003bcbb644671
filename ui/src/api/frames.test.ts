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

  it.each([1, 2, 5, 7, 64, stream.length])("cuts the same frames from chunks of %i bytes", (size) => {
    const reader = new FrameReader();
    const frames = [];
    for (let at = 0; at < stream.length; at += size) frames.push(...reader.push(stream.subarray(at, at + size)));
    expect(frames.map((f) => f.kind)).toEqual([FRAME_BINARY, FRAME_BINARY, FRAME_JSON, FRAME_BINARY]);
    expect(Array.from(frames[0]?.payload ?? [])).toEqual([1, 2, 3]);
    expect(frames[1]?.payload.length).toBe(0);
    expect(frameJson(frames[2]!)).toEqual({ state: "connected" });
    expect(frames[3]?.payload.length).toBe(300);
  });

  it("copies only a frame cut between chunks: the frames after it are views of the new chunk", () => {
    const reader = new FrameReader();
    const cut = stream.length - 100;
    const tail = joined(stream.subarray(cut), encodeFrame(FRAME_BINARY, new Uint8Array([9])));
    reader.push(stream.subarray(0, cut));
    const frames = reader.push(tail);
    expect(frames.map((f) => f.payload.length)).toEqual([300, 1]);
    expect(frames[0]?.payload.buffer).not.toBe(tail.buffer);
    expect(frames[1]?.payload.buffer).toBe(tail.buffer);
    expect(Array.from(frames[1]?.payload ?? [])).toEqual([9]);
  });

  it("reads a length above 2^31 as unsigned and waits for it", () => {
    const reader = new FrameReader();
    expect(reader.push(new Uint8Array([1, 0x80, 0, 0, 0, 9]))).toEqual([]);
  });
});
