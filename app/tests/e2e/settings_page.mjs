// The settings page of the real window, driven like a person would: unlock,
// Ctrl+, and clicks, checked against what the back end stores and answers.
import { CONTROL, ENTER, waitFor } from "./webdriver.mjs";
import { PROJECT_VERSION } from "./project.mjs";

const button = (name) => `//button[normalize-space()='${name}']`;
const labelled = (tag, label) => `//${tag}[@aria-label='${label}']`;

async function unlockThroughThePage(session, command, password) {
  const [, status] = await command("vault_status");
  if (!status.setUp) {
    await command("vault_set_up", { password });
    await session.navigate("zevrol://app/index.html");
  } else if (!status.unlocked) {
    await session.type(await session.element("//input[@type='password']", "the unlock screen"), password);
    await session.click(await session.element(button("Unlock")));
  }
  await session.element("//*[@role='tablist' and @aria-label='Open tabs']", "the unlocked window");
}

export async function checkSettingsPage(session, command, { dbPath, password, expect }) {
  await unlockThroughThePage(session, command, password);
  await session.pressKey(",", [CONTROL]);
  await session.element("//h1[normalize-space()='Settings']", "the settings page after Ctrl+,");

  const [, knownHosts] = await command("known_hosts_list");
  const sectionText = (name) =>
    session.run(
      "return [...document.querySelectorAll('section')].find((s) => s.querySelector('h2')?.textContent === arguments[0])?.innerText ?? ''",
      name,
    );
  const about = await waitFor("the version", async () => {
    const text = await sectionText("About");
    return text.includes(PROJECT_VERSION) && text;
  });
  expect(about.includes(dbPath), `About shows ${JSON.stringify(about)}`);
  for (const host of knownHosts) {
    const label = host.port === 22 ? host.address : `${host.address}:${host.port}`;
    await session.element(labelled("button", `Forget ${label}`), `the known server ${label}`);
  }

  await session.click(await session.element(labelled("button", "Sound when a program rings the bell")));
  await waitFor("the bell setting stored", async () => (await command("settings_all"))[1].bell === "true");

  const size = await session.element(labelled("input", "Terminal text size"));
  await session.clear(size);
  await session.type(size, `40${ENTER}`);
  await waitFor("the text size stored, clamped", async () => (await command("settings_all"))[1].fontSize === "32");
  const shown = await session.run("return document.querySelector(\"input[aria-label='Terminal text size']\").value");
  expect(shown === "32", `the field shows ${shown}`);
}
