#!/usr/bin/env bash
# Builds the Debian package of every program (apps/ and tools/) with CPack and
# checks it: its fields, that each program is in /usr/bin, and that it
# installs into a scratch root where every program finds its libraries.
# Prints the path of the .deb (BUILD_DIR/package/branchdb-tools_<version>_<arch>.deb).
#
#   BUILD_DIR=dir   the build folder (default build-package; an existing,
#                   already configured one, such as CI's build, is reused as
#                   it is, only the programs are built)
#   JOBS=N          parallel compile jobs (default: the processors)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh

B=${BUILD_DIR:-build-package}
JOBS=${JOBS:-$(nproc)}
if [ -f "$B/CMakeCache.txt" ]; then
  cmake "$B" >/dev/null # refreshes the version (commit count and hash)
else
  cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRANCHDB_BENCH=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
fi
cmake --build "$B" -j "$JOBS" --target programs
rm -rf "$B/package"
(cd "$B" && cpack -G DEB >/dev/null)
deb=$(ls "$B"/package/*.deb)

# The checks.
dpkg-deb --field "$deb" Package Version Architecture Maintainer Depends
programs=$(cat "$B/programs.txt")
contents=$(dpkg-deb --contents "$deb")
for p in $programs; do
  grep -q " ./usr/bin/$p\$" <<<"$contents" || { echo "package lacks /usr/bin/$p" >&2; exit 1; }
done
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
# The scratch root has no other package, so the dependencies are not checked
# there; the libraries come from this machine.
dpkg --root="$root" --force-depends -i "$deb" >"$root/dpkg.log" 2>&1 || {
  cat "$root/dpkg.log" >&2
  exit 1
}
for p in $programs; do
  [ -x "$root/usr/bin/$p" ] || { echo "/usr/bin/$p not installed" >&2; exit 1; }
  if ldd "$root/usr/bin/$p" | grep -q "not found"; then
    ldd "$root/usr/bin/$p" >&2
    exit 1
  fi
done
echo "programs: $(echo $programs)"
echo "package: $deb"
