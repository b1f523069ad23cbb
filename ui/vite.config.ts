import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vite";

// DOMPurify from its own TypeScript source, compiled at our target. Its published bundles lower the
// rest parameters of the wrappers around every DOM call into an `arguments` loop, which the minifier
// then turns into `[...arguments].slice(1)`: that alone doubled the time of a sanitiser pass.
// Those wrappers are also bound calls here instead of rest arrays handed to Reflect.apply: the same
// method, captured at load as before, without an array made for every getter read of the walk.
// The build stops if a rewritten line changes in the source.
function dompurifySource(): Plugin {
  const dir = fileURLToPath(new URL("./node_modules/dompurify/", import.meta.url));
  const entry = `${dir}src/purify.ts`;
  const { version } = JSON.parse(readFileSync(`${dir}package.json`, "utf8")) as { version: string };
  const rewrites: Record<string, [string, string][]> = {
    [entry]: [["declare const VERSION: string;", `const VERSION = ${JSON.stringify(version)};`]],
    [`${dir}src/utils.ts`]: [
      ["let { apply, construct } = typeof Reflect", "const bindCall = Function.prototype.call.bind.bind(Function.prototype.call);\nlet { apply, construct } = typeof Reflect"],
      ["return (thisArg: any, ...args: any[]): T => apply(func, thisArg, args);", "return bindCall(func) as (thisArg: any, ...args: any[]) => T;"],
      ["const regExpTestRaw = RegExp.prototype.test;", "const regExpTestRaw = RegExp.prototype.test;\nconst callRegExpTest = bindCall(regExpTestRaw);"],
      ["return apply(regExpTestRaw, regExp, [value]);", "return callRegExpTest(regExp, value);"],
    ],
  };
  return {
    name: "dompurify-source",
    enforce: "pre",
    resolveId: (id) => (id === "dompurify" ? entry : null),
    transform(code, id) {
      const list = rewrites[id];
      if (!list) return null;
      for (const [from, to] of list) {
        if (!code.includes(from)) this.error(`DOMPurify's source no longer holds: ${from}`);
        code = code.replace(from, to);
      }
      return code;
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
