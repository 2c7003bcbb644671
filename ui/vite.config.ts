import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { preloadStart } from "./plugins/preloadStart";
import { xtermLineFeeds } from "./plugins/xtermLineFeeds";
import { xtermSelectionRedraw } from "./plugins/xtermSelectionRedraw";
import { xtermWriteSlices } from "./plugins/xtermWriteSlices";

export default defineConfig({
  plugins: [react(), tailwindcss(), xtermWriteSlices(), xtermSelectionRedraw(), xtermLineFeeds(), preloadStart()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // The content-security policy forbids eval, and the window hashes the
    // scripts it serves: scripts of their own, no inline code.
    modulePreload: { polyfill: false },
    sourcemap: false,
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}", "lint/**/*.test.js", "plugins/**/*.test.ts"],
    setupFiles: ["src/test/setup.ts"],
    restoreMocks: true,
  },
});
