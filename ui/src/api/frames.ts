// Frames of the window's streams: a kind byte, a 4-byte big-endian length,
// then the payload.

export const FRAME_BINARY = 1;
export const FRAME_JSON = 2;

export interface Frame {
  kind: number;
  payload: Uint8Array;
}

/** Cuts a byte stream into frames, whatever the chunk boundaries. */
export class FrameReader {
  private pending: Uint8Array = new Uint8Array(0);

  push(chunk: Uint8Array): Frame[] {
    let data: Uint8Array;
    if (this.pending.length === 0) {
      data = chunk;
    } else {
      data = new Uint8Array(this.pending.length + chunk.length);
      data.set(this.pending, 0);
      data.set(chunk, this.pending.length);
    }
    const frames: Frame[] = [];
    let at = 0;
    const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
    while (data.length - at >= 5) {
      const length = view.getUint32(at + 1);
      if (data.length - at - 5 < length) break;
      // A view over the received buffer: output bytes are not copied again.
      frames.push({ kind: view.getUint8(at), payload: data.subarray(at + 5, at + 5 + length) });
      at += 5 + length;
    }
    this.pending = at === data.length ? new Uint8Array(0) : data.slice(at);
    return frames;
  }
}

/** A frame's payload as what its kind says it is; other kinds are not ours. */
export type FrameContent = { kind: "bytes"; data: Uint8Array } | { kind: "json"; value: unknown };

const decoder = new TextDecoder();

export function frameJson(frame: Frame): unknown {
  return JSON.parse(decoder.decode(frame.payload));
}

/** The frame's content, or null for a kind the page does not read. */
export function frameContent(frame: Frame): FrameContent | null {
  if (frame.kind === FRAME_BINARY) return { kind: "bytes", data: frame.payload };
  if (frame.kind === FRAME_JSON) return { kind: "json", value: frameJson(frame) };
  return null;
}

/** Builds one frame (the test back end and the tests use it). */
export function encodeFrame(kind: number, payload: Uint8Array): Uint8Array {
  const out = new Uint8Array(5 + payload.length);
  out[0] = kind;
  new DataView(out.buffer).setUint32(1, payload.length);
  out.set(payload, 5);
  return out;
}
