import { useState } from "react";
import type { Divider } from "../stores";

export interface PaneDividerProps {
  divider: Divider;
  /** A pointer position while the divider is dragged. */
  onMove: (clientX: number, clientY: number) => void;
  onReset: () => void;
}

/** The draggable band on one split line: 6 px centred on it, as long as the split's area. */
export function PaneDivider({ divider, onMove, onReset }: PaneDividerProps) {
  const [dragging, setDragging] = useState<number | null>(null);
  const { dir, at, area } = divider;
  const end = (pointerId: number) => {
    if (dragging === pointerId) setDragging(null);
  };
  return (
    <div
      role="separator"
      aria-orientation={dir === "row" ? "vertical" : "horizontal"}
      data-divider={divider.id}
      className={`absolute z-10 hover:bg-hairline-strong ${dir === "row" ? "cursor-col-resize" : "cursor-row-resize"}`}
      style={
        dir === "row"
          ? { left: `calc(${at}% - 3px)`, top: `${area.top}%`, height: `${area.height}%`, width: 6 }
          : { top: `calc(${at}% - 3px)`, left: `${area.left}%`, width: `${area.width}%`, height: 6 }
      }
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        event.currentTarget.setPointerCapture?.(event.pointerId);
        setDragging(event.pointerId);
      }}
      onPointerMove={(event) => {
        if (dragging === event.pointerId) onMove(event.clientX, event.clientY);
      }}
      onPointerUp={(event) => end(event.pointerId)}
      onPointerCancel={(event) => end(event.pointerId)}
      onLostPointerCapture={(event) => end(event.pointerId)}
      onDoubleClick={onReset}
    />
  );
}
