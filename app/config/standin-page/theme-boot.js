// Decides the theme before the first paint.
(function () {
  var pref = null;
  try {
    pref = window.localStorage.getItem("zevrol.theme");
  } catch (e) {
    pref = null;
  }
  var systemLight = false;
  try {
    systemLight = !!(window.matchMedia && window.matchMedia("(prefers-color-scheme: light)").matches);
  } catch (e) {
    systemLight = false;
  }
  var light = pref === "light" || (pref === "system" && systemLight);
  document.documentElement.setAttribute("data-theme", light ? "light" : "dark");
})();
