// Runs before the first paint so the window never shows the other theme.
// ThemeStore (src/stores/theme) reads the same key with the same rule.
(function () {
  var pref = null;
  try {
    pref = window.localStorage.getItem("zevrol.theme");
  } catch {
    pref = null;
  }
  var systemLight = false;
  try {
    systemLight = !!(window.matchMedia && window.matchMedia("(prefers-color-scheme: light)").matches);
  } catch {
    systemLight = false;
  }
  var light = pref === "light" || (pref === "system" && systemLight);
  document.documentElement.setAttribute("data-theme", light ? "light" : "dark");
})();
