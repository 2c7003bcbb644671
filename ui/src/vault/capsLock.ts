import { useState, type KeyboardEvent } from "react";

/** Whether Caps Lock was on at the last key press in one of a screen's password inputs. */
export function useCapsLockHint(): [boolean, (event: KeyboardEvent) => void] {
  const [on, setOn] = useState(false);
  const onKey = (event: KeyboardEvent) => setOn(event.getModifierState?.("CapsLock") ?? false);
  return [on, onKey];
}
