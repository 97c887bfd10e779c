#!/usr/bin/env bash
# Installs what building and running the tool needs, from Debian's packages.
# Idempotent: does nothing when everything is already there.
set -euo pipefail

# The windows are laid out for Arial's metrics (Liberation Sans) and need a
# CJK font for the Chinese texts; the tests check that every caption fits.
# Qt's own texts (buttons, file dialogs) in Chinese come from its translations.
# libqrencode draws the QR code of a PDF label (found with pkg-config); libpq
# is PostgreSQL's client, for the records that several stations share. Qt's
# HTTP server (which needs Qt WebSockets to build) serves the line's pages.
# fontconfig's headers: the program adds a rule of its own on hinting.
packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-serialport-dev qt6-translations-l10n libgl-dev
          libfontconfig-dev fonts-liberation2 fonts-wqy-microhei libqrencode-dev libpq-dev qt6-httpserver-dev qt6-websockets-dev)
for arg in "$@"; do
  case "$arg" in
    # A virtual screen for machines without one.
    --desktop) packages+=(xvfb xauth) ;;
    # clang with its sanitizer and fuzzer runtimes, for the checked test runs;
    # pdftoppm, pdftotext and zbarimg read the PDF labels back; the tests run
    # a private PostgreSQL server of their own (util-linux's setpriv starts it
    # as an unprivileged user when the tests run as root); the web pages are
    # tested in chromium, headless.
    --test) packages+=(clang libclang-rt-14-dev lld poppler-utils zbar-tools postgresql util-linux chromium) ;;
    # Building and checking the Debian package (CPack's DEB generator runs file and
    # dpkg-shlibdeps).
    --package) packages+=(dpkg-dev file desktop-file-utils) ;;
    # The benchmarks' drivers (bench/station.py; bench/records.py runs a private
    # PostgreSQL server).
    --bench) packages+=(python3 postgresql util-linux) ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
echo "install-deps: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
