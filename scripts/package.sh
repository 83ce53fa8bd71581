#!/usr/bin/env bash
# Builds the Debian package of KivVoice with CPack: the program and its helper system-wide
# under /usr, every file root's, its dependencies read from the libraries it links. The
# package lands in build-package/ and its path is printed last.
#
#   KIV_SIGNING_TEAM         team identifier of the signature manifests (default: KIVVOICE)
#   KIV_PACKAGE_MAINTAINER   the package's Maintainer field
#   KIV_USER_AGENT_CONTACT   "https://web.address; e-mail@address" that reaches whoever ships the
#                            package, sent with every online request (MET Norway's terms ask for
#                            it); without it the requests name placeholders
#   KIV_JOBS                 parallel build jobs (default: all cores)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh
# A package carries every CPU module, whatever a test run asked for.
deps_prefix=$(env -u KIV_DEPS_CPU_VARIANTS bash scripts/deps.sh)
build=$root/build-package
# The executables are stripped as they are linked, so the helper's signature manifest, written
# right after, records the bytes that ship; the inference libraries as they are installed.
options=(
  -DCMAKE_BUILD_TYPE=Release -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=OFF -DCMAKE_EXE_LINKER_FLAGS=-s
  -DKIV_STRIP_INSTALLED_LIBRARIES=ON
  "-DCMAKE_PREFIX_PATH=$deps_prefix"
  "-DKIV_SIGNING_TEAM=${KIV_SIGNING_TEAM:-KIVVOICE}"
)
[[ -z ${KIV_PACKAGE_MAINTAINER:-} ]] || options+=("-DKIV_PACKAGE_MAINTAINER=$KIV_PACKAGE_MAINTAINER")
options+=("-DKIV_USER_AGENT_CONTACT=${KIV_USER_AGENT_CONTACT:-}")
[[ -n ${KIV_USER_AGENT_CONTACT:-} ]] ||
  echo "KIV_USER_AGENT_CONTACT is not set: the package's online requests will name a placeholder contact" >&2
cmake -S . -B "$build" -G Ninja "${options[@]}" "$@"
cmake --build "$build" -j "${KIV_JOBS:-$(nproc)}"
(cd "$build" && cpack -G DEB -B "$build/packages" >&2)
ls "$build"/packages/kivvoice_*.deb
