// Search in headless Chromium on its fixture page: merging 2,000 local and remote rows and marking
// their subjects and snippets, beside the plain concatenation and sort.
//   BRINDLET_TESTHOST=… BRINDLET_TEST_UI=… node bench/ui_search.mjs
import { launchBrowser, startTesthost } from "../tests/e2e/support.mjs";

if (!process.env.BRINDLET_TESTHOST || !process.env.BRINDLET_TEST_UI) {
  console.error("usage: BRINDLET_TESTHOST=<testhost> BRINDLET_TEST_UI=<dist-test> node bench/ui_search.mjs");
  process.exit(2);
}

const host = await startTesthost();
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.goto(host.page("/test/search.html"));
  await page.waitForFunction(() => window.searchFixture !== undefined);
  const result = await page.evaluate(() => window.searchFixture.mergeBench(1000, 40));
  console.log(`merge_mark_2000_ms=${result.merge.toFixed(3)}`);
  console.log(`merge_floor_ms=${result.floor.toFixed(3)}`);
} finally {
  await browser.close();
  await host.stop();
}
