import { showBidiControls } from "../text";

/**
 * A text that came from a person or a file (a label, a name, an alias): in
 * a direction island of its own, so it cannot reorder the text around it,
 * with its bidirectional controls shown rather than applied.
 */
export function UserText({ text, className }: { text: string; className?: string }) {
  return <bdi className={className}>{showBidiControls(text)}</bdi>;
}
