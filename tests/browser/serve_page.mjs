// dcc-serve's page in a real browser: a certificate chosen with the file
// input is checked, its findings are shown grouped, choosing one shows the
// source at its line, the JSON view and the unit field answer, and all of it
// works from the keyboard.
// Usage: serve_page.mjs DCC_SERVE CERTIFICATE SCHEMA RELEASE SCREENSHOT: the
// server's schema cache holds SCHEMA as RELEASE's and nothing else.
import { spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { check, watchedPage, withBrowser } from "./chromium.mjs";

const [program, certificate, schema, release, screenshot] = process.argv.slice(2);
const cache = mkdtempSync(join(tmpdir(), "calyra-serve-cache-"));
mkdirSync(join(cache, "Calyra", release), { recursive: true });
copyFileSync(schema, join(cache, "Calyra", release, "dcc.xsd"));
mkdirSync(dirname(screenshot), { recursive: true });

function startServer() {
  const env = { ...process.env, XDG_CACHE_HOME: cache, CALYRA_DCC_RELEASE_URL: "http://127.0.0.1:9/dcc/v{version}/dcc.xsd" };
  const server = spawn(program, ["--listen", "127.0.0.1:0", "--threads", "2"], { env, stdio: ["ignore", "ignore", "pipe"] });
  return new Promise((resolve, reject) => {
    let said = "";
    server.stderr.on("data", (chunk) => {
      said += chunk;
      // The first line, once whole, tells the address.
      const lines = said.split("\n");
      if (lines.length > 1) resolve({ server, url: JSON.parse(lines[0]).url });
    });
    server.on("exit", (code) => reject(new Error("dcc-serve ended with " + code + ": " + said)));
  });
}

const { server, url } = await startServer();
try {
  await withBrowser(async (browser) => {
    const page = await watchedPage(browser);
    await page.setViewport({ width: 1100, height: 1400 });
    await page.goto(url);
    const input = await page.$("#file");
    await input.uploadFile(certificate);
    await page.waitForSelector("#groups ul.findings button", { timeout: 20000 });
    const status = await page.$eval("#status", (node) => node.textContent);
    check(/finding/.test(status), "the status names the findings: " + status);
    const groups = await page.$$eval("#groups h3", (nodes) => nodes.map((node) => node.textContent));
    check(groups.length > 0, "findings are grouped by kind and severity: " + groups.join(" | "));

    // Keyboard alone: focus the first finding and press Enter.
    await page.focus("#groups ul.findings button");
    await page.keyboard.press("Enter");
    const hit = await page.$eval("#hit", (node) => node.textContent).catch(() => null);
    check(hit !== null, "choosing a finding shows its line of the source");

    // The JSON view, reached with the arrow keys from the tab list.
    await page.focus("#tab-findings");
    await page.keyboard.press("ArrowRight");
    // The faulty certificate cannot be converted: the view says why.
    await page.waitForFunction(() => /^(\{|Not converted)/.test(document.querySelector("#json").textContent),
                               { timeout: 20000 });
    const focused = await page.evaluate(() => document.activeElement.id);
    check(focused === "tab-json", "the arrow key moves to the JSON tab: " + focused);
    await page.keyboard.press("ArrowLeft");

    // The unit field answers as one types.
    await page.type("#unit", "\\kilo\\metre\\per\\second");
    await page.waitForFunction(() => /yes/.test(document.querySelector("#unit-result").textContent), { timeout: 20000 });

    await page.screenshot({ path: screenshot, fullPage: true });
    // The browser reports every 4xx answer on the console; the 422 of the
    // conversion the faulty certificate cannot have is expected.
    const errors = page.errors.filter((error) => !/status of 422/.test(error));
    check(errors.length === 0, "no console errors: " + errors.join("; "));
  });
} finally {
  server.kill("SIGTERM");
  rmSync(cache, { recursive: true, force: true });
}
