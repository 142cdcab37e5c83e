#!/usr/bin/env bash
# The installed zelkov-sim, as a user meets it: cmake --install into a
# temporary prefix, then a read, a program and (where the build has the DOS
# program and the x86 CPU) the same read under --exe, all run from another
# directory; the manual page and the packages cpack makes.
#
#   installed_tool.sh install BUILD_DIR
#   installed_tool.sh package BUILD_DIR
#   installed_tool.sh manual BUILD_DIR
set -uo pipefail
mode=$1 build=$2
skip=77
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "$*" >&2
    exit 1
}

# Runs the command in the directory given first; fails the test, with what
# it printed, unless it ends with the code given second and prints the text.
# What it printed is left in out.
out=""
expect() {
    local dir=$1 code=$2 text=$3 status
    shift 3
    out=$(cd "$dir" && "$@" </dev/null 2>&1)
    status=$?
    [ "$status" -eq "$code" ] && [[ "$out" == *"$text"* ]] ||
        fail "$* in $dir ended $status (expected $code and \"$text\"): $out"
}

install_and_run() {
    local prefix=$work/prefix run=$work/run
    cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
    mkdir -p "$run"
    local sim=$prefix/bin/zelkov-sim
    expect "$run" 0 "zelkov-sim " "$sim" --version
    local version=${out#zelkov-sim }
    expect "$run" 0 "Read Completed OK!" "$sim" -Q -R:BACKUP.BIN
    expect "$run" 0 "Completed OK!" "$sim" -Q -F:BACKUP.BIN
    [ -f "$prefix/share/man/man1/zelkov-sim.1" ] || fail "no share/man/man1/zelkov-sim.1"
    local com=$prefix/share/zelkov/ZELKOV.COM
    if [ -f "$com" ]; then
        grep -q "^Version $version" "$prefix/share/zelkov/README.TXT" ||
            fail "share/zelkov/README.TXT does not name version $version"
    fi
    out=$(cd "$run" && "$sim" --exe "$com" -- -H 2>&1)
    if [ ! -f "$com" ] || [[ "$out" == *"--exe needs"* ]]; then
        echo "--exe not run: ${out:-no DOS program built}"
    else
        expect "$run" 0 "Read Completed OK!" "$sim" --exe "$com" -- -Q -R:EXE.BIN
        cmp -s "$run/BACKUP.BIN" "$run/EXE.BIN" || fail "--exe read another image than the hosted build"
    fi
    echo "installed and ran $sim"
}

packages() {
    command -v dpkg-deb >/dev/null || { echo "dpkg-deb is not installed"; exit $skip; }
    (cd "$work" && cpack --config "$build/CPackConfig.cmake" -G "DEB;TGZ" >/dev/null) ||
        fail "cpack failed"
    local deb tgz
    deb=$(ls "$work"/*.deb 2>/dev/null | head -1)
    tgz=$(ls "$work"/*.tar.gz 2>/dev/null | head -1)
    [ -n "$deb" ] && [ -n "$tgz" ] || fail "cpack made no .deb and .tar.gz: $(ls "$work")"
    dpkg-deb -c "$deb" | grep "/usr/bin/zelkov-sim$" >/dev/null || fail "$deb holds no usr/bin/zelkov-sim"
    dpkg-deb -c "$deb" | grep "/usr/share/man/man1/zelkov-sim.1" >/dev/null || fail "$deb holds no manual page"
    tar tzf "$tgz" | grep "/bin/zelkov-sim$" >/dev/null || fail "$tgz holds no bin/zelkov-sim"
    echo "packages: $(basename "$deb") $(basename "$tgz")"
}

# Every entry of --help (its first word) is in the manual page, which is
# made from it, and groff reads the page without a warning.
manual() {
    local page=$build/zelkov-sim.1 text term missing=()
    [ -f "$page" ] || fail "no $page"
    text=$(sed 's/\\-/-/g; s/\\e/\\/g' "$page")
    while read -r term; do
        [[ "$text" == *"$term"* ]] || missing+=("$term")
    done < <("$build/zelkov-sim" --help | awk '/^  [^ ]/ { print $1 }')
    [ ${#missing[@]} -eq 0 ] || fail "zelkov-sim.1 lacks ${missing[*]} of --help (cmake/man_page.sh)"
    if command -v groff >/dev/null; then
        local warnings
        warnings=$(groff -man -ww -z "$page" 2>&1)
        [ -z "$warnings" ] || fail "groff: $warnings"
    fi
    echo "zelkov-sim.1 holds every entry of --help"
}

case $mode in
    install) install_and_run ;;
    package) packages ;;
    manual) manual ;;
    *) fail "usage: $0 install|package|manual BUILD_DIR" ;;
esac
