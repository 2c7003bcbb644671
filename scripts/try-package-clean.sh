#!/usr/bin/env bash
# Tries the Debian package as a fresh Debian 12 machine gets it: debootstraps
# a minimal bookworm root (once, kept in the given folder), installs the
# package there with apt, and starts `zevrol` from the PATH as an ordinary
# user under Xvfb, checking its window as scripts/test-steps/35-bundle.sh does.
# By hand only (it downloads about 300 MB); run as root:
#   bash scripts/try-package-clean.sh build/zevrol_0.1.0_amd64.deb /var/tmp/zevrol-bookworm
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "$1") root=$2
[[ -f "$deb" ]] || { echo "no package at $1" >&2; exit 1; }

if [[ ! -x "$root/usr/bin/apt-get" ]]; then
  command -v debootstrap >/dev/null || apt-get install -y --no-install-recommends debootstrap
  # The mirror this machine's apt uses.
  mirror=$(cat /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
             sed -n 's/^URIs: *//p; s/^deb \([^ ]*\) bookworm .*/\1/p' | grep -v security | head -1 || true)
  [[ -n "$mirror" ]] || { echo "no Debian mirror in this machine's apt sources" >&2; exit 1; }
  debootstrap --variant=minbase bookworm "$root" "$mirror"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # An installed Debian 12 also has the security and updates suites: take
  # this machine's sources when they are in the deb822 form.
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
    rm -f "$root/etc/apt/sources.list"
  fi
fi

mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount -t tmpfs tmpfs "$root/dev/shm"
# The session's helpers (bus, accessibility, portals) leave a moment after
# the session: wait for every process inside the root before unmounting.
release() {
  local real n
  real=$(realpath "$root")
  for _ in $(seq 1 50); do
    n=0
    for p in /proc/[0-9]*; do [[ "$(readlink "$p/root" 2>/dev/null)" == "$real" ]] && n=$((n + 1)); done
    ((n == 0)) && break
    sleep 0.2
  done
  umount "$root/dev/shm" "$root/sys" "$root/proc" "$root/dev/pts" "$root/dev"
}
trap release EXIT

cp "$deb" app/tests/bundle/check_window.sh app/bundle/org.zevrol.Zevrol.desktop "$root/tmp/"
in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive bash -c "$1"; }
in_root "apt-get update -qq && apt-get install -y /tmp/$(basename "$deb")"
in_root 'command -v zevrol && dpkg -s zevrol | grep -E "^(Status|Depends)"'
# The X server and the window readers are the check's, not the package's.
in_root 'apt-get install -y --no-install-recommends xvfb xauth x11-utils dbus'
in_root 'id person >/dev/null 2>&1 || useradd -m person; rm -rf /tmp/w; mkdir -m 777 /tmp/w'
chroot "$root" su - person -c 'timeout 120 dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
  bash /tmp/check_window.sh zevrol /tmp/org.zevrol.Zevrol.desktop /tmp/w'
echo "the package installs and starts on a clean Debian 12"
