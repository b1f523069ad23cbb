// The calendar in headless Chromium on its fixture page: columns for 200 events of one day and the
// month grid with 500 events, each beside a floor measured in the same run.
//   BRINDLET_TESTHOST=… BRINDLET_TEST_UI=… node bench/ui_calendar.mjs
import { launchBrowser, startTesthost } from "../tests/e2e/support.mjs";

if (!process.env.BRINDLET_TESTHOST || !process.env.BRINDLET_TEST_UI) {
  console.error("usage: BRINDLET_TESTHOST=<testhost> BRINDLET_TEST_UI=<dist-test> node bench/ui_calendar.mjs");
  process.exit(2);
}

const host = await startTesthost();
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.goto(host.page("/test/calendar.html"));
  await page.waitForFunction(() => window.calendarFixture !== undefined);
  const layout = await page.evaluate(() => window.calendarFixture.layoutBench(200, 200));
  const month = await page.evaluate(() => window.calendarFixture.monthBench(500, 40));
  const fixed = (ms) => ms.toFixed(3);
  console.log(`layout_columns_200_ms=${fixed(layout.layout)}`);
  console.log(`sort_floor_ms=${fixed(layout.floor)}`);
  console.log(`month_render_500_ms=${fixed(month.month)}`);
  console.log(`month_empty_ms=${fixed(month.empty)}`);
} finally {
  await browser.close();
  await host.stop();
}
