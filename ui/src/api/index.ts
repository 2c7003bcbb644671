export { UiApi, invokeCommand } from "./uiApi";
export { normalizeArgs, normalizeError, errorMessage } from "./normalize";
export { hostColors, type HostColor } from "./colors";
export { setBridge, setDefaultBridge, getBridge, type Bridge, type Channel } from "./bridge";
export type { FrameContent } from "./frames";
export * from "./types";
