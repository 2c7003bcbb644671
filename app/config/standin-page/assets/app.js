// A small page that stands in for the interface: it calls a few commands over
// the window's wire and shows their answers.

async function call(command, args = {}) {
  const response = await fetch(`/ipc/${command}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const text = await response.text();
  const value = text === "" ? null : JSON.parse(text);
  if (!response.ok) throw value;
  return value;
}

function show(id, label, value) {
  const pre = document.createElement("pre");
  pre.id = id;
  pre.textContent = `${label}: ${JSON.stringify(value)}`;
  document.getElementById("root").append(pre);
}

const title = document.createElement("h1");
title.textContent = "Zevrol";
document.getElementById("root").append(title);

for (const command of ["app_info", "vault_status"]) {
  try {
    show(command, command, await call(command));
  } catch (error) {
    show(command, `${command} failed`, error);
  }
}
document.documentElement.dataset.ready = "true";
