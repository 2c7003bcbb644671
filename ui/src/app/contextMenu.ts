/**
 * Keeps the web view's own menu away from the application, except where text
 * can be selected or typed. Views with a menu of their own open it themselves.
 */
export function suppressBrowserMenu(): () => void {
  const onContextMenu = (event: MouseEvent) => {
    const target = event.target instanceof Element ? event.target : null;
    if (target?.closest("input, textarea, .selectable")) return;
    event.preventDefault();
  };
  window.addEventListener("contextmenu", onContextMenu);
  return () => window.removeEventListener("contextmenu", onContextMenu);
}
