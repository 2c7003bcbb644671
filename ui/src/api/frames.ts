// Frames of the window's streams: a kind byte, a 4-byte big-endian length,
// then the payload.

export const FRAME_BINARY = 1;
export const FRAME_JSON = 2;

export interface Frame {
  kind: number;
  payload: Uint8Array;
}

const HEADER = 5;
const EMPTY = new Uint8Array(0);

function payloadLength(data: Uint8Array, at: number): number {
  return new DataView(data.buffer, data.byteOffset + at, HEADER).getUint32(1);
}

function joined(head: Uint8Array, tail: Uint8Array): Uint8Array {
  const out = new Uint8Array(head.length + tail.length);
  out.set(head, 0);
  out.set(tail, head.length);
  return out;
}

/** Cuts a byte stream into frames, whatever the chunk boundaries. */
export class FrameReader {
  private pending: Uint8Array = EMPTY;

  push(chunk: Uint8Array): Frame[] {
    const frames: Frame[] = [];
    let at = 0;
    // A frame cut at the last chunk's end is completed with only its own
    // bytes: the frames after it stay views of this chunk, where joining the
    // whole chunk would copy every read of a busy terminal once more.
    while (this.pending.length > 0 && at < chunk.length) {
      const size = this.pending.length < HEADER ? HEADER : HEADER + payloadLength(this.pending, 0);
      const take = Math.min(size - this.pending.length, chunk.length - at);
      this.pending = joined(this.pending, chunk.subarray(at, at + take));
      at += take;
      if (this.pending.length >= HEADER && this.pending.length === HEADER + payloadLength(this.pending, 0)) {
        frames.push({ kind: this.pending[0] ?? 0, payload: this.pending.subarray(HEADER) });
        this.pending = EMPTY;
      }
    }
    if (this.pending.length > 0) return frames;
    while (chunk.length - at >= HEADER) {
      const length = payloadLength(chunk, at);
      if (chunk.length - at - HEADER < length) break;
      // A view over the received buffer: output bytes are not copied again.
      frames.push({ kind: chunk[at] ?? 0, payload: chunk.subarray(at + HEADER, at + HEADER + length) });
      at += HEADER + length;
    }
    this.pending = at === chunk.length ? EMPTY : chunk.slice(at);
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
