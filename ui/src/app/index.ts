export { AppRoot } from "./AppRoot";
export { MainLayout } from "./MainLayout";
export { DialogHost } from "./DialogHost";
export { ErrorBoundary } from "./ErrorBoundary";
export { ToastList } from "./ToastList";
