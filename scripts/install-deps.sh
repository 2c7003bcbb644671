#!/usr/bin/env bash
# Installs what building and testing Zevrol needs on Debian 12, skipping what
# is already there. Run as root.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git ca-certificates
  libsqlite3-dev libsodium-dev libargon2-dev libssh-dev libssl-dev libicu-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev libasio-dev
  libgtest-dev libgmock-dev
)
if [[ "${1:-}" == "--test" ]]; then
  # Real peers for the tests: sshd, ssh-keygen, ssh-agent, puttygen, sqlite3.
  packages+=(openssh-server openssh-client putty-tools openssl sqlite3 procps passwd)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
