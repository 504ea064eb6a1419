// Takes pictures of the real panel in headless Chromium against the windowless host: the README's
// screenshot of the default skin and one small picture per skin.
//
// Usage: node screenshots.mjs <panel test host> <resources folder> <output folder> [width height]...
import { join } from "node:path";
import { runPanelTest } from "./harness.mjs";

const [outDir, ...sizeArgs] = process.argv.slice(4);
const SKINS = ["drumatic", "exposure", "tyrell", "pucks", "taxi"];

await runPanelTest(async ({ page, host, open }) => {
  await open();
  // A groove to show: a few steps, an accent and the transport running.
  const groove = { 0: [0, 4, 8, 10, 12], 1: [4, 12], 4: [0, 2, 4, 6, 8, 10, 12, 14], 5: [14], 7: [12] };
  for (const [lane, steps] of Object.entries(groove))
    for (const step of steps) await page.locator(`#lane-${lane} .step[data-step="${step}"]`).click();
  await page.locator('[data-mode-value="accent"], .segment button[data-value="accent"]').first().click();
  await page.locator('#lane-0 .step[data-step="0"]').click();
  await page.locator('#lane-1 .step[data-step="12"]').click();
  await page.locator('.segment button[data-value="steps"]').click();
  await page.locator("#play").click();
  await page.waitForTimeout(600);
  const sizes = [];
  for (let index = 0; index + 1 < sizeArgs.length; index += 2) sizes.push([Number(sizeArgs[index]), Number(sizeArgs[index + 1])]);
  if (sizes.length === 0) sizes.push([1152, 720]);
  for (const skin of SKINS) {
    await page.evaluate((name) => (document.body.dataset.skin = name), skin);
    for (const [width, height] of sizes) {
      await page.setViewportSize({ width, height });
      await page.waitForTimeout(150);
      await page.screenshot({ path: join(outDir, `${skin}-${width}x${height}.png`) });
    }
  }
  await page.locator("#play").click();
  void host;
});
