// Drives Brevant's page in Debian's chromium (headless, WebGL through SwiftShader) for tests/e2e/test_web.py and
// the page's bench row: files dropped as a user drops them, keys pressed on the canvas, the picture F12 downloads,
// and every request the page made. Usage: node web-page.mjs PLAN.json; prints the results as JSON.
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

const plan = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

// A drop as the browser delivers one: a DataTransfer of File objects on the page's drop area.
async function drop(page, files) {
  const payload = files.map((file) => ({ name: path.basename(file), data: fs.readFileSync(file).toString('base64') }));
  await page.evaluate((payload) => {
    const transfer = new DataTransfer();
    for (const file of payload) {
      const bytes = Uint8Array.from(atob(file.data), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], file.name));
    }
    window.dropStartedAt = performance.now();
    document.getElementById('drop').dispatchEvent(
      new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, payload);
}

async function waitForDrawn(page, count) {
  await page.waitForFunction((count) => window.brevant && window.brevant.drawn.length >= count, count,
    { timeout: 30000 });
}

async function waitForStatusChange(page, before) {
  await page.waitForFunction((before) => window.brevant.status !== '' && window.brevant.status !== before, before,
    { timeout: 30000 });
  return page.evaluate(() => window.brevant.status);
}

async function openPage(context, query, requests) {
  const page = await context.newPage();
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => requests.push('pageerror: ' + error.message));
  await page.goto(plan.base + (query || ''));
  await page.waitForFunction(() => window.brevant !== undefined);
  return page;
}

const browser = await chromium.launch({
  executablePath: plan.chromium,
  args: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-sandbox'],
});
const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1100, height: 720 } });
const requests = [];
const results = {};

for (const scenario of plan.scenarios) {
  const page = await openPage(context, scenario.query, requests);
  const result = { drops: [] };
  for (const step of scenario.steps) {
    if (step.drop) {
      const before = await page.evaluate(() => window.brevant.drawn.length);
      const saidBefore = await page.evaluate(() => window.brevant.messages.length);
      await drop(page, step.drop);
      if (step.expect === 'fault') {
        await page.waitForFunction((count) => window.brevant.messages.length > count, saidBefore, { timeout: 30000 });
      } else {
        await waitForDrawn(page, before + 1);
      }
      result.drops.push(await page.evaluate(() => ({
        status: window.brevant.status,
        messages: window.brevant.messages,
        models: window.brevant.models,
        seconds: window.brevant.drawn.length ? (window.brevant.drawn.at(-1).at - window.dropStartedAt) / 1000 : null,
      })));
    } else if (step.key) {
      const before = await page.evaluate(() => window.brevant.status);
      await page.focus('#canvas');
      await page.keyboard.press(step.key);
      result.drops.push({ status: await waitForStatusChange(page, before) });
    } else if (step.choose !== undefined) {
      const before = await page.evaluate(() => window.brevant.status);
      const value = await page.evaluate((index) => document.getElementById('models').options[index].value, step.choose);
      await page.selectOption('#models', value);
      result.drops.push({ status: await waitForStatusChange(page, before) });
    } else if (step.save) {
      await page.focus('#canvas');
      const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('F12')]);
      await download.saveAs(step.save);
      result.drops.push({ saved: download.suggestedFilename() });
    } else if (step.pageShot) {
      await page.screenshot({ path: step.pageShot });
    }
  }
  results[scenario.name] = result;
  await page.close();
}
await browser.close();
results.requests = requests;
console.log(JSON.stringify(results));
