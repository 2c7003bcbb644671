#!/usr/bin/env bash
# The keychain tests against the real Secret Service: the test program runs
# once per state of the session bus (see app/tests/keychain/keychain_scenario.hpp),
# each under a bus of its own from dbus-run-session and a fresh HOME, so that
# no developer's keyring is touched.
set -euo pipefail
build=${ZEVROL_BUILD_DIR:?the normal build folder}
tests="$build/app/app_keychain_tests"
[[ -x "$tests" ]] || { echo "no $tests: build first" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY
# A fresh container may lack the machine id that dbus-daemon reads.
[[ -s /etc/machine-id || -s /var/lib/dbus/machine-id ]] || dbus-uuidgen --ensure
# The tests that need no bus run in plain ctest already.
filter=--gtest_filter=-KeychainWords.*:KeychainThread.*

scenario() {  # name, then the shell steps that prepare the bus
  local name=$1 prepare=$2
  echo "-- keychain state: $name"
  ZEVROL_KEYCHAIN_SCENARIO=$name TESTS="$tests" FILTER="$filter" timeout 300 dbus-run-session -- sh -ec '
    export HOME=$(mktemp -d)
    trap "rm -rf \"\$HOME\"" EXIT
    '"$prepare"'
    "$TESTS" "$FILTER"
  ' 2> >(grep -v "Failed to set fd limit" >&2)
}

# gnome-keyring creates and unlocks the login collection from the password
# on its standard input, after it has answered, and writes its file before
# the collection is on the bus: wait until the bus shows it unlocked.
scenario unlocked '
  eval "$(printf zevrol-test | gnome-keyring-daemon --unlock --components=secrets)"
  unlocked() {
    gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets/collection/login \
      --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked 2>/dev/null |
      grep -q false
  }
  for i in $(seq 200); do unlocked && break; sleep 0.1; done
  unlocked || { echo "the login collection never showed on the bus unlocked" >&2; exit 1; }'
# The service is started on demand by the bus and has no collection.
scenario no-collection ':'
scenario silent ':'

echo "-- keychain state: no-bus"
env -u DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zevrol-no-bus \
  ZEVROL_KEYCHAIN_SCENARIO=no-bus "$tests" "$filter"
