#!/usr/bin/env bash
# The page: install its tool chain from the lock file, lint, type-check, run
# the unit tests (jsdom), build ui/dist, then check the built page in
# chromium against a stand-in back end.
set -euo pipefail
cd "$(dirname "$0")/../../ui"

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.zevrol-lock.sha256
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [[ ! -f "$stamp" || "$(cat "$stamp")" != "$want" ]]; then
  npm ci --no-fund --no-audit
  echo "$want" > "$stamp"
fi

npx eslint .
npx tsc --noEmit -p tsconfig.json

report=$(mktemp)
trap 'rm -f "$report"' EXIT
set +e
npx vitest run --reporter=default --reporter=json --outputFile.json="$report"
vitest_rc=$?
set -e
node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  console.log(`vitest: ${r.numPassedTests} passed, ${r.numFailedTests} failed`);
  process.exit(r.numTotalTests > 0 ? 0 : 1);
' "$report"
((vitest_rc == 0))

npm run build
# The built script must not need eval: the window's policy forbids it.
if grep -l -E '\beval\(|new Function\(' dist/assets/*.js; then
  echo "the built script uses eval or new Function" >&2
  exit 1
fi

node e2e/run.mjs
