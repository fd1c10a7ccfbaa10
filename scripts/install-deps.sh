#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need. Safe to run again:
# it only asks apt for what is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config binutils
    libgtest-dev libgmock-dev
    nlohmann-json3-dev libcli11-dev
    qt6-base-dev libgl-dev
    fonts-crosextra-carlito fontconfig
    help2man file  # file: CPack finds shared-library dependencies with it
    libcpp-httplib-dev libjs-dygraphs  # tessaro serve: HTTP, and the page's charting library
    libmosquitto-dev  # tessaro serve --mqtt: the MQTT client
    curl
    doxygen        # the API reference (HTML and man pages) of the two public headers
    python3 python3-pytest python3-venv python3-setuptools python3-wheel
)
if [ "${1:-}" = "--tests" ]; then
    packages+=(clang libclang-rt-14-dev lintian udev)
    # tessaro's shell completion, run in the shells it is for.
    packages+=(bash-completion zsh)
    # tessaro serve's tests: a real Prometheus (and promtool), the page in headless Chromium
    # through Selenium, the unit checked by systemd-analyze.
    packages+=(prometheus chromium chromium-driver python3-selenium systemd)
    # tessaro serve --mqtt against a real broker, read back by its command-line subscriber;
    # openssl makes the TLS test's certificates.
    packages+=(mosquitto mosquitto-clients openssl)
    # The Windows twin: Tessaro.dll cross-built with mingw-w64 (posix threads), its tests run
    # under wine; GoogleTest is built from Debian's sources for it.
    packages+=(g++-mingw-w64-x86-64-posix wine wine64 googletest)
    # The Windows packages: the installer (NSIS), the Visual Studio import library and a C
    # program linked against it in Visual Studio's mode (LLVM's dlltool, clang, lld-link), and
    # the C# example, compiled and run with Mono.
    packages+=(nsis llvm lld mono-mcs mono-runtime)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
