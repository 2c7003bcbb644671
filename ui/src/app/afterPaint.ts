/** Runs `work` once the page has drawn a frame; gives the cancel operation. */
export function afterFirstPaint(work: () => void): () => void {
  let frame = 0;
  let cancelled = false;
  // The second frame starts once the first one was drawn.
  frame = requestAnimationFrame(() => {
    frame = requestAnimationFrame(() => {
      if (!cancelled) work();
    });
  });
  return () => {
    cancelled = true;
    cancelAnimationFrame(frame);
  };
}
