#!/usr/bin/env bash
# zelkov-sim.1: the manual page, its lists (options, boards, chips, faults,
# trace classes, the emulator's exit codes) made from zelkov-sim --help so
# that they cannot fall out of step; the rest from the template.
#
#   man_page.sh ZELKOV_SIM TEMPLATE OUTPUT VERSION
set -euo pipefail
sim=$1 template=$2 output=$3 version=$4

# --help, a section per "Heading:" line, an entry per line indented by two
# (its term up to the first run of two blanks), the lines indented further
# the entry's text.
help_sections() {
    "$sim" --help | awk '
        function roff(text) {
            gsub(/\\/, "\\e", text)
            gsub(/-/, "\\-", text)
            sub(/^[.'\'']/, "\\\\\\&&", text)
            return text
        }
        function flush() {
            if (term != "") { printf ".TP\n.B %s\n%s\n", roff(term), roff(body) }
            term = ""; body = ""
        }
        /^Usage:/ { next }
        /^[^ ].*:$/ {
            flush()
            heading = substr($0, 1, length($0) - 1)
            note = ""
            if (match(heading, / \(.*\)$/)) {
                note = substr(heading, RSTART + 2, RLENGTH - 3)
                heading = substr(heading, 1, RSTART - 1)
            } else if (match(heading, /: /)) {
                note = substr(heading, RSTART + 2)
                heading = substr(heading, 1, RSTART - 1)
            }
            printf ".SH %s\n", toupper(heading)
            if (note != "") { printf "%s.\n", roff(toupper(substr(note, 1, 1)) substr(note, 2)) }
            in_section = 1
            next
        }
        !in_section && /[^ ]/ { printf "%s\n", roff($0); next }
        /^  [^ ]/ {
            flush()
            line = substr($0, 3)
            at = index(line, "  ")
            if (at == 0) { term = line; body = "" }
            else { term = substr(line, 1, at - 1); body = line; sub(/^[^ ]+( [^ ]+)*  +/, "", body) }
            next
        }
        /^    +[^ ]/ { text = $0; sub(/^ +/, "", text); body = body == "" ? text : body " " text; next }
        /^$/ { flush() }
        END { flush() }'
}

{
    while IFS= read -r line; do
        case $line in
            @HELP@) help_sections ;;
            *) printf '%s\n' "${line//@VERSION@/$version}" ;;
        esac
    done <"$template"
} >"$output.tmp"
mv "$output.tmp" "$output"
