import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// "test" mode builds the test-only pages under test/ into dist-test, served by the test host under /test/.
export default defineConfig(({ mode }) =>
  mode === "test" && !process.env.VITEST
    ? {
        root: "test",
        base: "/test/",
        plugins: [react(), tailwindcss()],
        build: {
          outDir: "../dist-test",
          emptyOutDir: true,
          target: "es2022",
          rolldownOptions: { input: ["test/index.html", "test/core.html", "test/main.html", "test/reader.html", "test/settings.html", "test/compose.html", "test/calendar.html", "test/search.html"] },
        },
      }
    : {
        plugins: [react(), tailwindcss()],
        server: { port: 1420, strictPort: true },
        build: { outDir: "dist", emptyOutDir: true, target: "es2022", modulePreload: { polyfill: false } },
        test: {
          environment: "happy-dom",
          include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.ts"],
          env: { TZ: "Europe/Vilnius" },
          // The whole-view tests take a second alone and several beside the native builds.
          testTimeout: 20_000,
        },
      },
);
