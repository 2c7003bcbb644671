#!/usr/bin/env bash
# The program's bundle on Linux: the desktop entry and the AppStream metadata
# pass their validators; an install into a DESTDIR holds exactly the bundle;
# the Debian package has the right control fields and files and lintian finds
# no error in it; the packaged program starts under Xvfb with its window
# titled "Zevrol", the window class of the desktop entry and its icon set.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${ZEVROL_BUILD_DIR:-$PWD/build}
if [[ ! -x "$build/app/zevrol" || ! -f "$build/CPackConfig.cmake" ]]; then
  echo "35-bundle: $build has no desktop program; build it first" >&2
  exit 1
fi
fail() { echo "35-bundle: $*" >&2; exit 1; }
id=$(sed -n 's/.*kApplicationId = "\(.*\)";/\1/p' app/config/app_config.hpp)
version=$(sed -n 's/^project(zevrol VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
[[ -n "$id" ]] || fail "no application identifier in app/config/app_config.hpp"
[[ -n "$version" ]] || fail "no version in CMakeLists.txt's project()"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "-- validators"
# desktop-file-validate exits 0 on warnings: any line it prints fails the step.
out=$(desktop-file-validate "app/bundle/$id.desktop" 2>&1) || true
[[ -z "$out" ]] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net "$build/app/bundle/$id.metainfo.xml"
grep -qF "<release version=\"$version\"" "$build/app/bundle/$id.metainfo.xml" ||
  fail "the metadata's newest release is not $version"

echo "-- install into a DESTDIR"
DESTDIR="$work/dest" cmake --install "$build" --prefix /usr >/dev/null
icons=""
for size in 16 24 32 48 64 128 256; do icons+="usr/share/icons/hicolor/${size}x${size}/apps/$id.png"$'\n'; done
expected_install=$(sort <<EOF_LIST
usr/bin/zevrol
usr/share/applications/$id.desktop
usr/share/metainfo/$id.metainfo.xml
usr/share/icons/hicolor/scalable/apps/$id.svg
${icons%$'\n'}
EOF_LIST
)
installed=$(cd "$work/dest" && find . ! -type d | sed 's|^\./||' | sort)
[[ "$installed" == "$expected_install" ]] || fail "the install holds:"$'\n'"$installed"$'\n'"expected:"$'\n'"$expected_install"
# The pieces name each other: the metadata its desktop entry, the entry the
# installed program and icon.
appstreamcli validate-tree --no-net --strict "$work/dest"
entry="$work/dest/usr/share/applications/$id.desktop"
[[ "$(sed -n 's/^Exec=//p' "$entry")" == zevrol && "$(sed -n 's/^Icon=//p' "$entry")" == "$id" ]] ||
  fail "the desktop entry's Exec or Icon is not the installed program's: $(grep -E '^(Exec|Icon)=' "$entry")"
# Nothing of the build is looked up at run time: no run path, no build folder.
if readelf -d "$work/dest/usr/bin/zevrol" | grep -Eq 'R(UN)?PATH'; then fail "bin/zevrol has a run path"; fi

echo "-- the Debian package"
cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null
deb="$work/pkg/zevrol_${version}_${arch}.deb"
[[ -f "$deb" ]] || fail "no $(basename "$deb"): $(ls "$work/pkg")"
field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == zevrol && "$(field Version)" == "$version" && "$(field Architecture)" == "$arch" ]] ||
  fail "control: $(dpkg-deb -f "$deb")"
[[ "$(field Section)" == net && -n "$(field Maintainer)" && -n "$(field Description)" ]] ||
  fail "control: $(dpkg-deb -f "$deb")"
# The dependencies come from dpkg-shlibdeps: the libraries the binary links.
depends=$(field Depends)
for lib in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libssl3 libsqlite3-0 libsodium23; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "Depends lacks $lib: $depends"
done
# No maintainer scripts: the desktop's triggers refresh the icon cache.
control_files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
[[ "$control_files" == "control md5sums " ]] || fail "control files: $control_files"
expected_deb=$(printf '%s\n%s\n' "$expected_install" "usr/share/doc/zevrol/changelog.gz
usr/share/doc/zevrol/copyright" | sort)
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)
[[ "$packaged" == "$expected_deb" ]] || fail "the package holds:"$'\n'"$packaged"$'\n'"expected:"$'\n'"$expected_deb"
dpkg-deb -x "$deb" "$work/root"
if strings -a "$work/root/usr/bin/zevrol" | grep -qF -e "$build" -e "$PWD"; then
  fail "the packaged binary names the build or the source folder"
fi

echo "-- lintian"
# Kept warnings: no-manual-page (the program takes no arguments a person
# uses; its README says what it reads).
lintian --fail-on error,warning --suppress-tags no-manual-page "$deb"

echo "-- the packaged program under Xvfb"
mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  ZEVROL_DB="$work/home/zevrol.db" NO_COLOR=1 \
  timeout 120 dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
  bash app/tests/bundle/check_window.sh "$work/root/usr/bin/zevrol" "app/bundle/$id.desktop" "$work"
echo "35-bundle: the bundle is sound"
