#!/usr/bin/env bash
# Builds the Debian package from this build tree and checks what an installed
# tool gets: the three programs, the desktop entry, icon and manual pages, and
# the libraries it needs as dependencies (those it loads when first used as
# recommendations).
set -euo pipefail
build=$1   # the build tree; $2 is the version the package must carry
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; exit 1; }
shopt -s nullglob
debs=("$work"/dtu-config_*.deb)
[[ ${#debs[@]} -eq 1 ]] || { echo "expected one package, found: ${debs[*]:-none}"; exit 1; }
deb=${debs[0]}
version=$2
[[ $(basename "$deb") == "dtu-config_${version}_$(dpkg --print-architecture).deb" ]] \
  || { echo "unexpected package name $(basename "$deb")"; exit 1; }

fail=0
contents=$(dpkg-deb -c "$deb")
for f in usr/bin/dtu-config usr/bin/dtu-cli usr/bin/dtu-sim \
         usr/share/applications/dtu-config.desktop \
         usr/share/icons/hicolor/scalable/apps/dtu-config.svg \
         usr/share/man/man1/dtu-config.1.gz usr/share/man/man1/dtu-cli.1.gz usr/share/man/man1/dtu-sim.1.gz \
         usr/share/doc/dtu-config/schema.sql; do
  grep -q " \./$f\$" <<<"$contents" || { echo "missing from package: $f"; fail=1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6httpserver6; do
  grep -q "$lib" <<<"$depends" || { echo "Depends lacks $lib: $depends"; fail=1; }
done
# Loaded when first used, so dpkg-shlibdeps cannot find them: named by hand.
recommends=$(dpkg-deb -f "$deb" Recommends)
for lib in libpq5 libqrencode4; do
  grep -q "\<$lib\>" <<<"$recommends" || { echo "Recommends lacks $lib: $recommends"; fail=1; }
done
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || { echo "package version is not $version"; fail=1; }

# Unpack and run what was packed.
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/dtu-config.desktop" || fail=1
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$work/root/usr/share/applications/dtu-config.desktop")
icon_name=$(sed -n 's/^Icon=//p' "$work/root/usr/share/applications/dtu-config.desktop")
[[ -x "$work/root/usr/bin/$exec_name" ]] || { echo "desktop entry runs $exec_name, which is not packed"; fail=1; }
[[ -f "$work/root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ]] \
  || { echo "desktop entry names icon $icon_name, which is not packed"; fail=1; }
for prog in dtu-config dtu-cli dtu-sim; do
  out=$("$work/root/usr/bin/$prog" --version 2>&1) || { echo "$prog --version failed: $out"; fail=1; continue; }
  grep -q "$version" <<<"$out" || { echo "$prog --version says: $out"; fail=1; }
  gzip -t "$work/root/usr/share/man/man1/$prog.1.gz" || fail=1
  zcat "$work/root/usr/share/man/man1/$prog.1.gz" | grep -q "^\.TH ${prog^^} 1 " \
    || { echo "$prog.1 is not its manual page"; fail=1; }
done
exit $fail
