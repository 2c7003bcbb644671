// Scripts run inside the page: they use the same wire as the page's bridge
// (fetch on the page's own origin), so what they see is what the page sees.

// Resolves to [status, parsed body] of POST /ipc/<command>.
export const callCommand = `
  const [command, args, done] = arguments;
  fetch('/ipc/' + command, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  }).then(async (r) => {
    const text = await r.text();
    let body = text;
    try { body = JSON.parse(text); } catch (e) {}
    done([r.status, body]);
  }).catch((e) => done([0, String(e)]));
`;

// Opens GET /channel/<id>, asks `command` to fill it, and resolves once the
// stream ends with what arrived: the frame kinds and first bytes in order.
export const readChannel = `
  const [command, args, done] = arguments;
  const id = crypto.randomUUID();
  const seen = { binary: 0, bytes: 0, outOfOrder: 0, json: [], ended: false, error: null, ms: 0 };
  const started = performance.now();
  (async () => {
    // The stream's answer may wait for its first bytes: ask for them first.
    const opened = fetch('/channel/' + id, { cache: 'no-store' });
    const reply = fetch('/ipc/' + command, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ ...args, channel: id }),
    });
    const response = await opened;
    const reader = response.body.getReader();
    let buffer = new Uint8Array(0);
    let expect = 0;
    for (;;) {
      const { done: end, value } = await reader.read();
      if (end) break;
      const joined = new Uint8Array(buffer.length + value.length);
      joined.set(buffer); joined.set(value, buffer.length);
      buffer = joined;
      let at = 0;
      while (buffer.length - at >= 5) {
        const kind = buffer[at];
        const n = new DataView(buffer.buffer, buffer.byteOffset + at + 1, 4).getUint32(0);
        if (buffer.length - at - 5 < n) break;
        const payload = buffer.subarray(at + 5, at + 5 + n);
        if (kind === 1) {
          const seq = new DataView(payload.buffer, payload.byteOffset, 4).getUint32(0);
          if (seq !== expect) seen.outOfOrder++;
          expect = seq + 1;
          seen.binary++;
          seen.bytes += n;
        } else if (kind === 2) {
          seen.json.push(JSON.parse(new TextDecoder().decode(payload)));
        }
        at += 5 + n;
      }
      buffer = buffer.slice(at);
    }
    seen.ended = true;
    seen.ms = performance.now() - started;
    seen.reply = (await reply).status;
  })().catch((e) => { seen.error = String(e); }).finally(() => done(seen));
`;

// A page-side decoder of the framed stream (kind byte, 4-byte big-endian
// length, payload), for scripts that read a channel: frames(onFrame)
// gives a function to call with each chunk read.
export const frameReader = `
  const frames = (onFrame) => {
    let buffer = new Uint8Array(0);
    return (value) => {
      const joined = new Uint8Array(buffer.length + value.length);
      joined.set(buffer); joined.set(value, buffer.length);
      buffer = joined;
      let at = 0;
      while (buffer.length - at >= 5) {
        const n = new DataView(buffer.buffer, buffer.byteOffset + at + 1, 4).getUint32(0);
        if (buffer.length - at - 5 < n) break;
        onFrame(buffer[at], buffer.slice(at + 5, at + 5 + n));
        at += 5 + n;
      }
      buffer = buffer.slice(at);
    };
  };
`;

// Opens a terminal on a stored host, trusts its key when asked, types
// `command` and collects the output until `until` appears; then closes it.
// With `keep` false only the byte count and the time from "connected" to
// `until` are kept (for the benchmark).
export const runTerminal = `
  const [hostId, command, until, keep, done] = arguments;
  const post = (name, args) => fetch('/ipc/' + name, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args),
  }).then(async (r) => [r.status, JSON.parse((await r.text()) || 'null')]);
${frameReader}  const result = { states: [], prompts: [], output: '', bytes: 0, ms: 0, error: null, ended: false };
  let tail = '';
  let connectedAt = 0;
  (async () => {
    const events = fetch('/events');
    events.then(async (response) => {
      const reader = response.body.getReader();
      const push = frames(async (kind, payload) => {
        const event = JSON.parse(new TextDecoder().decode(payload));
        if (event.event !== 'zevrol://prompt') return;
        result.prompts.push(event.payload.kind);
        if (event.payload.kind === 'hostKey') {
          await post('prompt_answer', { id: event.payload.id, answer: { kind: 'hostKey', accept: true } });
        }
      });
      for (;;) { const { done: end, value } = await reader.read(); if (end) break; push(value); }
    });
    const id = crypto.randomUUID();
    const channel = crypto.randomUUID();
    const stream = fetch('/channel/' + channel);
    const decoder = new TextDecoder();
    let sentCommand = false;
    let finish;
    const finished = new Promise((r) => (finish = r));
    stream.then(async (response) => {
      const reader = response.body.getReader();
      const push = frames((kind, payload) => {
        if (kind === 0) return;  // the opening frame
        if (kind === 2) {
          const status = JSON.parse(decoder.decode(payload));
          result.states.push(status.state);
          if (status.state === 'connected' && !sentCommand) {
            sentCommand = true;
            connectedAt = performance.now();
            fetch('/ipc/terminal_write', {
              method: 'POST',
              headers: { 'Content-Type': 'application/octet-stream', 'x-zevrol-terminal': id },
              body: new TextEncoder().encode(command + '\\n'),
            });
          }
          if (status.state === 'failed') { result.error = JSON.stringify(status); finish(); }
          return;
        }
        const text = decoder.decode(payload, { stream: true });
        if (keep) result.output += text;
        result.bytes += payload.length;
        post('terminal_ack', { id, bytes: payload.length });
        tail = (tail + text).slice(-(until.length + text.length));
        if (tail.includes(until)) { result.ms = performance.now() - connectedAt; finish(); }
      });
      for (;;) { const { done: end, value } = await reader.read(); if (end) break; push(value); }
      result.ended = true;
    });
    const [status, body] = await post('terminal_open', {
      id, target: { kind: 'host', hostId }, size: { cols: 120, rows: 40 }, firstCommand: null, channel,
    });
    if (status !== 200) throw new Error('terminal_open: ' + JSON.stringify(body));
    await finished;
    await post('terminal_close', { id });
    await stream;
  })().catch((e) => { result.error = String(e); }).finally(() => done(result));
`;
