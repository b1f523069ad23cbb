// The settings browser tests' helpers: opening a section on the real page, and waiting for what the page sent.
import { waitFor } from "./main-support.mjs";

export async function openSection(page, section) {
  if ((await page.locator("[data-view=settings]").count()) === 0) {
    await page.getByRole("button", { name: "Nustatymai", exact: true }).first().click();
    await page.waitForSelector("[data-view=settings]");
  }
  await page.locator(`[data-section-button=${section}]`).click();
  await page.waitForSelector(`[data-view=settings][data-section=${section}]`);
}

export const sentOf = (sent, command) => sent.filter((s) => s.command === command).map((s) => JSON.parse(s.body || "{}"));

export async function waitForCall(world, prefix) {
  return waitFor(async () => (await world.calls()).find((c) => c.startsWith(prefix)), prefix);
}

export { waitFor };
