// MainLayout and DialogHost are left out: AppRoot loads them as a script of
// their own, and an export here would put them back into the first one.
export { AppRoot, startFirstLoads } from "./AppRoot";
export { ErrorBoundary } from "./ErrorBoundary";
export { ToastList } from "./ToastList";
