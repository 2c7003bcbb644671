// The tab strip in chromium: tabs reorder by dragging, a short movement stays a click.
/** Checks for run.mjs: each { name, fn({ browser, backend }) }. */
export function workspaceChecks({ openPage, status, quickConnect }) {
  return [
    {
      name: "a tab dragged past 6 px moves to the nearest tab's place; a 5 px movement only activates it",
      fn: async ({ browser, backend }) => {
        const { context, page, consoleErrors } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
        try {
          for (let n = 1; n <= 4; n++) {
            await quickConnect(page, `root@192.0.2.${n}`);
            await page.getByRole("tab", { name: `root@192.0.2.${n}` }).waitFor({ timeout: 5000 });
          }
          const order = () => page.getByRole("tab").evaluateAll((tabs) => tabs.map((t) => t.textContent.replace("root@192.0.2.", "")));
          const centre = async (name) => {
            const b = await page.getByRole("tab", { name }).boundingBox();
            return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
          };
          // 5 px: a click, which activates the first tab and moves nothing.
          let from = await centre("root@192.0.2.1");
          await page.mouse.move(from.x, from.y);
          await page.mouse.down();
          await page.mouse.move(from.x + 5, from.y, { steps: 2 });
          await page.mouse.up();
          await page.waitForFunction(() => document.querySelector('[role=tab][aria-selected="true"]')?.textContent === "root@192.0.2.1");
          if ((await order()).join() !== "1,2,3,4") throw new Error(`a click moved the tabs: ${await order()}`);
          // Onto the third: 2, 3, 1, 4.
          from = await centre("root@192.0.2.1");
          const to = await centre("root@192.0.2.3");
          await page.mouse.move(from.x, from.y);
          await page.mouse.down();
          await page.mouse.move(from.x + 7, from.y + 3, { steps: 2 });
          await page.mouse.move(to.x, to.y + 20, { steps: 10 });
          await page.mouse.up();
          for (let i = 0; i < 50 && (await order()).join() !== "2,3,1,4"; i++) await page.waitForTimeout(50);
          if ((await order()).join() !== "2,3,1,4") throw new Error(`after the drag: ${await order()}`);
          const selected = await page.evaluate(() => document.querySelector('[role=tab][aria-selected="true"]')?.textContent);
          if (selected !== "root@192.0.2.1") throw new Error(`the drag changed the active tab to ${selected}`);
          if (consoleErrors.length) throw new Error(`console errors: ${consoleErrors.join(" | ")}`);
        } finally {
          await context.close();
        }
      },
    },
  ];
}
