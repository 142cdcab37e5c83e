#!/usr/bin/env bash
# The DOSBox tests of ZELKOV.COM, checked against the hosted build.
#
#   dosbox_cases.sh run WORK DOS_BUILD ZELKOV_SIM
#       runs every case below in one DOSBox start, and the same cases in
#       zelkov-sim, into WORK;
#   dosbox_cases.sh check WORK CASE
#       compares one case: standard output and standard error (CR LF and the
#       program path on the Usage line aside), the exit code, and the files
#       it should leave.
set -uo pipefail

skip=77

# name | exit code | hosted board and faults | keys (printf %b escapes) |
# switches | what runs: ZELKOV.COM from the build (the default) or from the
# floppy image, or PLATCHK.COM, the platform's own checks (no hosted run)
cases=(
    "help|255|none||-H"
    "help2|255|none||-H2"
    "help_slash|255|none||/h"
    "bad_switch|3|none||-Z"
    "bad_offset|3|none||-O1000"
    "missing_image|3|none||-F:NOSUCH.BIN"
    "missing_drive|3|none||-F:X:\\IMAGE.BIN"
    "long_name|3|none||-F:AVERYLONGNAME.BIN"
    "default_image|3|none||-C"
    "unrecognised|2|none||-R:NEW.BIN -Q"
    "card_no_chip|0|prom --fault absent|xy|-P -D -R:CARD.BIN"
    "overwrite_no|255|none|n|-R:OLD.BIN"
    "overwrite_yes|2|none|y|-R:OLD.BIN"
    "overwrite_eof|255|none||-R:OLD.BIN"
    "floppy_help|255|none||-H|floppy"
    "platform_seam|0||y\\0||platchk"
)

field() { cut -d'|' -f"$2" <<<"$1"; }

# The number of a case, which names its directory (DOS names are short).
case_dir() {
    local i
    for i in "${!cases[@]}"; do
        if [ "$(field "${cases[$i]}" 1)" = "$1" ]; then
            printf 'C%02d' "$i"
            return 0
        fi
    done
    return 1
}

# What a case needs in its directory before it runs.
prepare_case() {
    local dir=$1 keys=$2
    mkdir -p "$dir"
    printf '%b' "$keys" >"$dir/K.TXT"
    printf 'old contents\n' >"$dir/OLD.BIN"
}

# ERRORLEVEL exactly, from "if errorlevel" steps: the shell has no variable
# for it.
write_level_bat() {
    local out=$1 n
    {
        echo "@echo off"
        for ((n = 255; n >= 1; n--)); do echo "if errorlevel $n goto e$n"; done
        echo "echo L0>L.TXT"
        echo "goto end"
        for ((n = 255; n >= 1; n--)); do printf ':e%d\r\necho L%d>L.TXT\r\ngoto end\r\n' "$n" "$n"; done
        echo ":end"
    } | sed 's/\r*$/\r/' >"$out"
}

run() {
    local work=$1 dos_build=$2 sim=$3
    rm -rf "$work"
    mkdir -p "$work/dos" "$work/hosted"
    local reason=""
    if [ ! -f "$dos_build/ZELKOV.COM" ] || [ ! -f "$dos_build/ERR2FILE.COM" ] ||
        [ ! -f "$dos_build/PLATCHK.COM" ]; then
        reason="no ZELKOV.COM in $dos_build: the DOS build did not run (it is skipped where g++ cannot target -m16)"
    elif ! command -v dosbox >/dev/null; then
        reason="dosbox is not installed (Debian package dosbox)"
    fi
    if [ -n "$reason" ]; then
        echo "$reason" >"$work/SKIP"
        echo "skipped: $reason"
        exit $skip
    fi

    cp "$dos_build/ZELKOV.COM" "$dos_build/ERR2FILE.COM" "$dos_build/PLATCHK.COM" "$work/dos/"
    mkdir "$work/dos/TMPDIR"
    local floppy=$dos_build/zelkov.img
    write_level_bat "$work/dos/LEVEL.BAT"
    local autoexec=() i entry dir board keys switches program
    for i in "${!cases[@]}"; do
        entry=${cases[$i]}
        dir=$(printf 'C%02d' "$i")
        board=$(field "$entry" 3)
        keys=$(field "$entry" 4)
        switches=$(field "$entry" 5)
        program='..\ZELKOV.COM'
        case $(field "$entry" 6) in
            floppy)
                [ -f "$floppy" ] || continue
                program='A:\ZELKOV.COM'
                ;;
            platchk) program='..\PLATCHK.COM' ;;
        esac
        prepare_case "$work/dos/$dir" "$keys"
        autoexec+=("cd \\$dir"
                   "..\\ERR2FILE.COM E.TXT $program $switches < K.TXT > O.TXT"
                   "call ..\\LEVEL.BAT")
        [ "$program" = '..\PLATCHK.COM' ] && continue
        prepare_case "$work/hosted/$dir" "$keys"
        # shellcheck disable=SC2086 # board and switches are word lists
        (cd "$work/hosted/$dir" &&
            "$sim" --board $board --flash ../flash.rom -- $switches <K.TXT >O.TXT 2>E.TXT
            echo "L$?" >L.TXT)
    done

    {
        printf '[sdl]\noutput=surface\n'
        printf '[cpu]\ncputype=486_slow\ncore=normal\ncycles=max\n'
        printf '[dos]\nems=false\numb=false\nxms=false\n'
        printf '[mixer]\nnosound=true\n'
        printf '[speaker]\npcspeaker=false\n'
        printf '[autoexec]\nmount c "%s"\n' "$work/dos"
        [ -f "$floppy" ] && printf 'imgmount a "%s" -t floppy\n' "$floppy"
        printf 'c:\nset TEMP=C:\\TMPDIR\n'
        printf '%s\n' "${autoexec[@]}"
        printf 'exit\n'
    } >"$work/dosbox.conf"

    local start end
    start=$(date +%s.%N)
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 \
        dosbox -conf "$work/dosbox.conf" -noconsole >"$work/dosbox.log" 2>&1
    local status=$?
    end=$(date +%s.%N)
    awk -v n=${#cases[@]} -v s="$start" -v e="$end" 'BEGIN { printf "DOSBox ran %d cases in %.2f s\n", n, e - s }'
    if [ $status -ne 0 ]; then
        echo "dosbox ended with status $status (124: it did not finish in 120 s)"
        cat "$work/dosbox.log"
        exit 1
    fi
}

# A screen as both builds show it: LF line ends, and one name for the
# program on the Usage line.
normalise() {
    sed -e 's/\r$//' -e 's/\r/\n/g' -e 's/^\(Usage:  \)[^ ]* /\1PROGRAM /' "$1"
}

check() {
    local work=$1 name=$2
    if [ -f "$work/SKIP" ]; then
        echo "skipped: $(cat "$work/SKIP")"
        exit $skip
    fi
    local dir entry
    dir=$(case_dir "$name") || { echo "no case named $name"; exit 1; }
    entry=${cases[$((10#${dir#C}))]}
    local expected_code
    expected_code=$(field "$entry" 2)
    local dos=$work/dos/$dir hosted=$work/hosted/$dir failed=0
    if [ ! -d "$dos" ]; then
        echo "skipped: no floppy image zelkov.img (mtools is not installed)"
        exit $skip
    fi
    echo "ZELKOV.COM $(field "$entry" 5)  (keys '$(field "$entry" 4)')"
    if [ ! -f "$dos/L.TXT" ]; then
        echo "FAIL: DOSBox did not finish this case"
        exit 1
    fi
    local dos_code hosted_code
    dos_code=$(tr -d '\r\n' <"$dos/L.TXT")
    if [ "$(field "$entry" 6)" = platchk ]; then
        tr -d '\r' <"$dos/O.TXT"
        [ "$dos_code" = L0 ] && [ "$(tr -d '\r' <"$dos/O.TXT")" = "0 failed" ]
        exit $?
    fi
    hosted_code=$(cat "$hosted/L.TXT")
    if [ "$hosted_code" != "L$expected_code" ]; then
        echo "FAIL: zelkov-sim ended with ${hosted_code#L}, expected $expected_code"
        failed=1
    fi
    if [ "$dos_code" != "L$expected_code" ]; then
        echo "FAIL: ERRORLEVEL ${dos_code#L}, expected $expected_code"
        failed=1
    fi
    local stream
    for stream in O E; do
        if ! diff -u --label "zelkov-sim $stream" --label "ZELKOV.COM $stream" \
            <(normalise "$hosted/$stream.TXT") <(normalise "$dos/$stream.TXT"); then
            echo "FAIL: standard $([ $stream = O ] && echo output || echo error) differs"
            failed=1
        fi
    done
    local file
    for file in "$hosted"/*.BIN; do
        file=$(basename "$file")
        if [ ! -f "$dos/$file" ] ||
            [ "$(stat -c %s "$dos/$file")" != "$(stat -c %s "$hosted/$file")" ]; then
            echo "FAIL: $file is not there, or not of the size zelkov-sim gives it"
            failed=1
        fi
    done
    [ $failed -eq 0 ] && echo "same output, exit code $expected_code"
    exit $failed
}

case ${1:-} in
    run) run "$2" "$3" "$4" ;;
    check) check "$2" "$3" ;;
    list) for entry in "${cases[@]}"; do field "$entry" 1; done ;;
    *) echo "usage: $0 run WORK DOS_BUILD ZELKOV_SIM | check WORK CASE | list"; exit 2 ;;
esac
