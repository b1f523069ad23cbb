import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vite";

// DOMPurify from its own TypeScript source, compiled at our target. Its published bundles lower the
// rest parameters of the wrappers around every DOM call into an `arguments` loop, which the minifier
// then turns into `[...arguments].slice(1)`: that alone doubled the time of a sanitiser pass.
function dompurifySource(): Plugin {
  const dir = fileURLToPath(new URL("./node_modules/dompurify/", import.meta.url));
  const entry = `${dir}src/purify.ts`;
  const { version } = JSON.parse(readFileSync(`${dir}package.json`, "utf8")) as { version: string };
  const declared = "declare const VERSION: string;";
  return {
    name: "dompurify-source",
    enforce: "pre",
    resolveId: (id) => (id === "dompurify" ? entry : null),
    transform(code, id) {
      if (id !== entry) return null;
      if (!code.includes(declared)) this.error("DOMPurify's source no longer declares its VERSION");
      return code.replace(declared, `const VERSION = ${JSON.stringify(version)};`);
    },
  };
}

const plugins = () => [dompurifySource(), react(), tailwindcss()];

// "test" mode builds the test-only pages under test/ into dist-test, served by the test host under /test/.
export default defineConfig(({ mode }) =>
  mode === "test" && !process.env.VITEST
    ? {
        root: "test",
        base: "/test/",
        plugins: plugins(),
        build: {
          outDir: "../dist-test",
          emptyOutDir: true,
          target: "es2022",
          rolldownOptions: { input: ["test/index.html", "test/core.html", "test/main.html", "test/reader.html", "test/settings.html", "test/compose.html", "test/calendar.html", "test/search.html"] },
        },
      }
    : {
        plugins: plugins(),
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
