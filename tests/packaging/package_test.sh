#!/usr/bin/env bash
# Installs a build into a scratch prefix and makes its .tar.gz and .deb, then checks that each
# holds the expected files, that the .deb names its package and the libraries it needs, and
# that the launcher unpacked from it runs.
# Usage: package_test.sh CMAKE CPACK BUILD_DIR VERSION FILE...   (FILE relative to the prefix)
set -euo pipefail
cmake=$1 cpack=$2 build=$(cd "$3" && pwd) version=$4
shift 4
expected=("$@")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
check() { # description, command...
    local what=$1
    shift
    if ! "$@"; then
        echo "FAILED: $what" >&2
        failures=$((failures + 1))
    fi
}
runs_version() { # launcher
    local out=""
    if ! out=$("$1" --version) || [[ $out != "Vestrel $version" ]]; then
        echo "  $1 --version printed '$out'" >&2
        return 1
    fi
}
lists() { # listing file, path
    grep -qE "(^|/|\./)$2\$" "$1" || { echo "  $2 is not in the package" >&2 && return 1; }
}

echo "== cmake --install"
"$cmake" --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log"
for file in "${expected[@]}"; do
    check "installed $file" test -s "$scratch/prefix/$file"
done
if [[ -e $scratch/prefix/bin/vestrel ]]; then
    check "installed launcher runs" runs_version "$scratch/prefix/bin/vestrel"
fi

echo "== cpack"
(cd "$scratch" && "$cpack" -G "TGZ;DEB" -B "$scratch/packages" --config "$build/CPackConfig.cmake" \
    >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2 && exit 1; }
tarball=$(find "$scratch/packages" -maxdepth 1 -name "vestrel-$version-*.tar.gz")
deb=$(find "$scratch/packages" -maxdepth 1 -name "vestrel_${version}_*.deb")
check "a .tar.gz was made" test -n "$tarball"
check "a .deb was made" test -n "$deb"

if [[ -n $tarball ]]; then
    tar -tzf "$tarball" >"$scratch/tar.list"
    check "the tarball unpacks into one folder" \
        test "$(cut -d/ -f1 "$scratch/tar.list" | sort -u)" = "$(basename "$tarball" .tar.gz)"
    for file in "${expected[@]}"; do
        check "tarball holds $file" lists "$scratch/tar.list" "$file"
    done
fi

if [[ -n $deb ]]; then
    dpkg-deb -c "$deb" | awk '{print $NF}' >"$scratch/deb.list"
    for file in "${expected[@]}"; do
        check ".deb holds usr/$file" lists "$scratch/deb.list" "usr/$file"
    done
    check ".deb is named vestrel" test "$(dpkg-deb -f "$deb" Package)" = vestrel
    check ".deb has version $version" test "$(dpkg-deb -f "$deb" Version)" = "$version"
    check ".deb has a maintainer" test -n "$(dpkg-deb -f "$deb" Maintainer)"
    depends=$(dpkg-deb -f "$deb" Depends)
    if [[ -e $scratch/prefix/bin/vestrel ]]; then
        for package in libcurl4 libarchive13 libqt6widgets6 libqt6webenginewidgets6 \
            libqt6webenginecore6-bin; do
            check ".deb depends on $package" grep -q "$package" <<<"$depends"
        done
        dpkg -x "$deb" "$scratch/unpacked"
        check "launcher from the .deb runs" runs_version "$scratch/unpacked/usr/bin/vestrel"
    fi
fi

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all package checks passed"
