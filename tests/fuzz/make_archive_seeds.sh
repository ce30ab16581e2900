#!/usr/bin/env bash
# Writes the seed archives of the extract_archive fuzz target into corpus/extract_archive: small
# real 7z archives made by 7zz, one per method and per kind of item the extraction meets. Most
# keep their item list uncompressed (-mhc=off) so mutations hit names and attributes directly.
# Run it again only to change the seeds; the archives are committed.
set -euo pipefail
cd "$(dirname "$0")"
out=$PWD/corpus/extract_archive
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p src/dir src/Sub/deeper
printf 'hello from the update server\n' >src/a.txt
printf 'abcabcabcabcabcabcabcabcabcabcabcabc\r\n' >src/dir/x.txt
printf 'deep\n' >src/Sub/deeper/y.txt
printf 'new content\n' >src/old.txt
printf 'replacement\n' >src/readonly.txt
: >src/empty.txt
printf '\x55\x8b\xec\xe8\x10\x00\x00\x00\xe9\x20\x00\x00\x00\xe8\xf0\xff\xff\xff\x0f\x84\x04\x00\x00\x00\xc3' >src/code.exe
printf '\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f' >src/data.bin
printf 'accented name\n' >"src/caf$(printf '\xc3\xa9').txt"
chmod +x src/code.exe
touch -d '2020-02-02 02:02:02' src/a.txt

make() {  # name, 7zz switches..., --, items...
    local name=$1
    shift
    local switches=()
    while [[ $1 != -- ]]; do
        switches+=("$1")
        shift
    done
    shift
    rm -f "$out/$name.7z"
    (cd src && 7zz a -bso0 -bsp0 "${switches[@]}" "$out/$name.7z" "$@")
}

make lzma -m0=LZMA -mhc=off -- a.txt
make lzma2_solid -m0=LZMA2 -mhc=off -- a.txt data.bin old.txt
make bzip2 -m0=BZip2 -mhc=off -- a.txt
make deflate -m0=Deflate -mhc=off -- a.txt
make copy -m0=Copy -mhc=off -- a.txt data.bin
make copy_not_solid -m0=Copy -ms=off -mhc=off -- a.txt old.txt
make bcj_lzma -mf=BCJ -m0=LZMA -mhc=off -- code.exe
make bcj2 -m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0s1:1 -mb0s2:2 -mb0s3:3 -mhc=off -- code.exe
make delta -m0=Delta:4 -m1=LZMA -mhc=off -- data.bin
make folders -m0=LZMA2 -mhc=off -- dir Sub
make empty_and_times -m0=Copy -mtc=on -mta=on -mhc=off -- empty.txt a.txt
make unicode_name -m0=Copy -mhc=off -- "caf$(printf '\xc3\xa9').txt"
make header_compressed -m0=LZMA2 -- a.txt dir/x.txt
make readonly_target -m0=Copy -mhc=off -- readonly.txt old.txt

# Names a hostile or broken archive may hold: letter case unlike the game folder's, a way out
# through "..", an absolute path, a link.
make other_case -m0=Copy -mhc=off -- a.txt dir/x.txt
7zz rn -bso0 "$out/other_case.7z" a.txt OLD.TXT dir/x.txt sub/X.txt
make dot_dot -m0=Copy -mhc=off -- a.txt
7zz rn -bso0 "$out/dot_dot.7z" a.txt ../outside/a.txt
make absolute -m0=Copy -mhc=off -- a.txt
7zz rn -bso0 "$out/absolute.7z" a.txt /tmp/a.txt
ln -s ../../outside/a.txt src/link
make link -m0=Copy -snl -mhc=off -- link a.txt
ls -l "$out"
