#!/usr/bin/env bash
# Seeds for the fuzz targets, made with the real tools: key files of every
# format from ssh-keygen, puttygen and openssl (with the lightest derivation
# settings, so that each run is quick), their public blobs, agent answers
# built from them, small configuration files and server texts.
# Usage: make_seeds.sh OUT_FOLDER (one sub-folder per target).
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"/{fuzz_key_codec,fuzz_known_hosts,fuzz_agent_reply,fuzz_ssh_config,fuzz_server_text}
keys=$out/fuzz_key_codec
pass=fuzzing  # the passphrase the key target tries

n=0
keygen() {  # keygen ARGS...: one OpenSSH-tool key, its private file kept as a seed
  n=$((n + 1))
  ssh-keygen -q -C "seed $n" -f "$work/k$n" "$@"
  cp "$work/k$n" "$keys/keygen-$n"
  cp "$work/k$n.pub" "$keys/keygen-$n.pub"
}
keygen -t ed25519 -N ""
keygen -t ecdsa -b 256 -N ""
keygen -t rsa -b 1024 -N ""
for cipher in aes256-ctr aes128-cbc 3des-cbc aes128-gcm@openssh.com chacha20-poly1305@openssh.com; do
  keygen -t ed25519 -N "$pass" -a 1 -Z "$cipher"
done
keygen -t rsa -b 1024 -N "" -m PEM
keygen -t ecdsa -b 384 -N "$pass" -m PEM
keygen -t ecdsa -b 256 -N "" -m PKCS8
openssl genpkey -algorithm ed25519 -out "$work/ed.pem" 2>/dev/null
openssl pkcs8 -topk8 -in "$work/ed.pem" -v2 aes-256-cbc -iter 1 -passout "pass:$pass" -out "$keys/pkcs8-pbkdf2"
openssl pkcs8 -topk8 -in "$work/ed.pem" -scrypt -scrypt_N 2 -scrypt_r 1 -scrypt_p 1 -passout "pass:$pass" \
  -out "$keys/pkcs8-scrypt"
printf '%s' "$pass" > "$work/pass.txt"
puttygen -q -t ed25519 -o "$keys/ppk3-plain" --new-passphrase /dev/null
puttygen -q -t ecdsa -b 256 -o "$keys/ppk3-argon2" --new-passphrase "$work/pass.txt" \
  --ppk-param memory=8,passes=1
puttygen -q -t ed25519 -o "$keys/ppk2" --new-passphrase "$work/pass.txt" --ppk-param version=2
ssh-keygen -e -f "$work/k1.pub" > "$keys/rfc4716.pub"

# Host-key blobs, and agent answers listing them (type 12, count, then blob and comment each).
u32() { printf "\\$(printf %03o $(($1 >> 24 & 255)))\\$(printf %03o $(($1 >> 16 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))\\$(printf %03o $(($1 & 255)))"; }
answer=$work/answer
{ printf '\014'; u32 3; } > "$answer"
for i in 1 2 3; do
  cut -d' ' -f2 "$work/k$i.pub" | base64 -d > "$out/fuzz_known_hosts/blob-$i"
  { u32 "$(stat -c %s "$out/fuzz_known_hosts/blob-$i")"; cat "$out/fuzz_known_hosts/blob-$i"; u32 6; printf 'seed %s' "$i"; } >> "$answer"
done
cp "$answer" "$out/fuzz_agent_reply/three-keys"
{ printf '\014'; u32 0; } > "$out/fuzz_agent_reply/none"
printf 'Example.COM.' > "$out/fuzz_known_hosts/address"

cfg=$out/fuzz_ssh_config
printf '\357\273\277User top\nHost web db-?\n  HostName %%h.example.com\n  Port 2222\n  IdentityFile ~/.ssh/id_%%n\nMatch all # c\n  ServerAliveInterval 30\n' > "$cfg/basic"
printf 'Host web\n  Include inc\n  ProxyCommand nc %%h %%p\n  ProxyJump a@b:22,[fe80::1]:2200\nHost * !db\n  User "x y"\n' > "$cfg/include-proxy"
printf 'Host a\nMatch host x exec "true"\n  Port 1\nHost *.corp !bastion.corp\n  ProxyJump ssh://bastion.corp\n' > "$cfg/match"

txt=$out/fuzz_server_text
printf 'Password for \033[31muser\033[0m:\r\n' > "$txt/escapes"
printf 'Verification code \342\200\256edoc\342\200\254 \302\233x\n' > "$txt/bidi-c1"
printf 'Bad \377 byte\0 and nul' > "$txt/invalid"

args=$out/fuzz_command_args
mkdir -p "$args"
printf '{"name":"web","port":22,"confirm":true,"aliases":["a","b"],"id":7,"password":"pw"}' > "$args/plain"
printf '{"input":{"label":"web","address":"example.com","port":2222,"username":"u","authMethod":"key","keyId":"k","tags":["x"],"env":[{"name":"A","value":"1"}]},"source":{"path":"/tmp/k"}}' > "$args/host"
printf '{"input":["web","example.com",22,"u","agent"],"env":[["A","1"]],"source":{"text":"-----BEGIN OPENSSH PRIVATE KEY-----"}}' > "$args/array"
printf '{"name":"a","name":"b","port":70000,"env":null}' > "$args/duplicate"
printf '[{"name":"PATH","value":"/opt/bin"},["MODE","x\\u00e9"]]' > "$args/env-text"

helpers=$out/fuzz_platform_args
mkdir -p "$helpers"
printf '{"title":"Choose a key","directory":false}' > "$helpers/dialog"
printf '{"theme":"dark","text":"copied","url":"https://example.com/"}' > "$helpers/members"
printf '/home/u/.ssh/id_ed25519' > "$helpers/path"
