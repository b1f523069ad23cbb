// Writes PNGs of the shared kit in light, dark and violet for a person to look at.
//   BRINDLET_TESTHOST=… BRINDLET_TEST_UI=… node ui/scripts/screenshots.mjs [OUT_DIR]
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";

import { launchBrowser, startTesthost } from "../../tests/e2e/support.mjs";

const looks = {
  light: { theme: "light", accent: "neutral" },
  dark: { theme: "dark", accent: "neutral" },
  violet: { theme: "light", accent: "violet" },
};

if (!process.env.BRINDLET_TESTHOST || !process.env.BRINDLET_TEST_UI) {
  console.error("usage: BRINDLET_TESTHOST=<testhost> BRINDLET_TEST_UI=<dist-test> node ui/scripts/screenshots.mjs [OUT_DIR]");
  process.exit(2);
}
const out = resolve(process.argv[2] ?? "screenshots");
mkdirSync(out, { recursive: true });

const host = await startTesthost();
const browser = await launchBrowser();
try {
  const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
  await context.addInitScript(() => localStorage.setItem("ui-lang", "en"));
  const page = await context.newPage();
  await page.goto(host.page("/test/core.html"));
  await page.waitForSelector("[data-testid=narrow]", { state: "attached" });
  for (const [name, look] of Object.entries(looks)) {
    await page.evaluate(({ theme, accent }) => {
      window.core.setPref("theme", theme);
      window.core.setPref("accent", accent);
    }, look);
    await page.evaluate(() => window.core.toast.success("Thanks! We got it – we'll reply by email."));
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const file = `${out}/kit-${name}.png`;
    await page.screenshot({ path: file, fullPage: true });
    console.log(file);
  }
} finally {
  await browser.close();
  host.stop();
}
