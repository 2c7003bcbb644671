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

/**
 * Cuts a byte stream into frames, whatever the chunk boundaries. Payloads
 * are views of the chunks read, not copies. A byte frame cut between two
 * chunks comes out in its two parts, which a byte stream reads the same; a
 * frame of any other kind is joined whole.
 */
export class FrameReader {
  // A header, or a frame other than bytes, begun in an earlier chunk.
  private pending: Uint8Array = EMPTY;
  // What is still to come of a byte frame begun in an earlier chunk.
  private bytesLeft = 0;

  push(chunk: Uint8Array): Frame[] {
    const frames: Frame[] = [];
    let at = 0;
    while (at < chunk.length) {
      if (this.bytesLeft > 0) {
        const part = Math.min(this.bytesLeft, chunk.length - at);
        frames.push({ kind: FRAME_BINARY, payload: chunk.subarray(at, at + part) });
        this.bytesLeft -= part;
        at += part;
      } else if (this.pending.length > 0 || chunk.length - at < HEADER) {
        at = this.join(chunk, at, frames);
      } else {
        const kind = chunk[at] ?? 0;
        const length = payloadLength(chunk, at);
        const inChunk = Math.min(length, chunk.length - at - HEADER);
        if (inChunk < length && kind !== FRAME_BINARY) {
          this.pending = chunk.slice(at);
          return frames;
        }
        if (inChunk > 0 || length === 0) frames.push({ kind, payload: chunk.subarray(at + HEADER, at + HEADER + inChunk) });
        this.bytesLeft = length - inChunk;
        at += HEADER + inChunk;
      }
    }
    return frames;
  }

  // Adds to the pending header or frame what it still lacks from `chunk`; returns where that ends.
  private join(chunk: Uint8Array, at: number, frames: Frame[]): number {
    const whole = this.pending.length < HEADER ? HEADER : HEADER + payloadLength(this.pending, 0);
    const take = Math.min(whole - this.pending.length, chunk.length - at);
    this.pending = joined(this.pending, chunk.subarray(at, at + take));
    if (this.pending.length < HEADER) return at + take;
    const kind = this.pending[0] ?? 0;
    const length = payloadLength(this.pending, 0);
    if (kind === FRAME_BINARY) {
      // Its payload is read from the chunks as it comes.
      if (length === 0) frames.push({ kind, payload: EMPTY });
      this.bytesLeft = length;
      this.pending = EMPTY;
    } else if (this.pending.length === HEADER + length) {
      frames.push({ kind, payload: this.pending.subarray(HEADER) });
      this.pending = EMPTY;
    }
    return at + take;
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
