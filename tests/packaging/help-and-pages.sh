#!/usr/bin/env bash
# The manual pages, --help, the README and the bash completion name the same
# options: each option of a program's --help is in its page and each option
# of the page in --help; every option and environment variable that the
# README's "Programs" and "Environment" sections name is in a page; the
# completion offers every command and option of pdfkonv --help.
# Usage: help-and-pages.sh SOURCE_DIR PDFKONV KORVESTA_SIM
set -euo pipefail
src="$1" pdfkonv="$2" sim="$3"
export LC_ALL=C.UTF-8
pages="$src/docs/man"
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

options() { grep -o -- '--[a-z0-9][a-z0-9-]*' | sort -u; }

# Options of one in the other, both ways.
compare() {
  local name=$1 help=$2 page=$3 missing
  missing=$(comm -23 <(options <<<"$help") <(options <"$page"))
  [ -z "$missing" ] || fail "$name --help names options its page does not:" $missing
  missing=$(comm -13 <(options <<<"$help") <(options <"$page"))
  [ -z "$missing" ] || fail "$name's page names options --help does not:" $missing
  echo "ok   $name: --help and page name $(options <<<"$help" | wc -l) options alike"
}
pdfkonv_help=$("$pdfkonv" --help)
compare pdfkonv "$pdfkonv_help" "$pages/pdfkonv.1.scd"
compare korvesta-sim "$("$sim" --help)" "$pages/korvesta-sim.1.scd"

# The README's sections about the programs and their environment.
readme=$(awk '/^## /{on = ($0 == "## Programs" || $0 == "## Environment")} on' "$src/README.md")
all_pages=$(cat "$pages"/*.1.scd)
for option in $(options <<<"$readme"); do
  grep -q -e "$option\b" <<<"$all_pages" || fail "README names $option, no page does"
done
variables=$(grep -o '`[$]\?[A-Z][A-Z0-9_]*[A-Z0-9]\(=[^`]*\)\?`' <<<"$readme" |
  sed 's/^`[$]\?\([A-Z0-9_]*\).*/\1/' | sort -u)
[ -n "$variables" ] || fail "no environment variable found in the README"
for variable in $variables; do
  grep -q -w -e "$variable" <<<"$all_pages" || fail "README names $variable, no page does"
done
echo "ok   README: $(options <<<"$readme" | wc -l) options, $(wc -w <<<"$variables") variables"

# The completion, sourced in a bash of its own.
offered() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _pdfkonv
           printf "%s\n" "${COMPREPLY[@]}"' _ "$src/cli/completion/pdfkonv.bash" "$@"
}
commands=$(awk '/^Befehle:/{on = 1; next} /^$/{on = 0} on && /^  [a-z]/{print $1}' <<<"$pdfkonv_help")
[ -n "$commands" ] || fail "no command found in pdfkonv --help"
missing=$(comm -23 <(sort -u <<<"$commands") <(offered pdfkonv "" | sort -u))
[ -z "$missing" ] || fail "the completion does not offer the commands" $missing
completed=$( (offered pdfkonv --; for c in $commands; do offered pdfkonv "$c" --; done
  offered pdfkonv host send --) | sort -u)
missing=$(comm -23 <(options <<<"$pdfkonv_help" | grep -v -x -e --help -e --version) <(echo "$completed"))
[ -z "$missing" ] || fail "the completion does not offer the options" $missing
echo "ok   completion: commands and options of pdfkonv --help"

# FILE completes to PDF and XML files (any case) and folders, nothing else.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/ordner"
touch "$work/a.pdf" "$work/B.PDF" "$work/c.xml" "$work/d.txt" "$work/mit leer.pdf"
got=$(cd "$work" && offered pdfkonv --utf8 convert --dbpath ordner "" | sort | tr '\n' '|')
expected="B.PDF|a.pdf|c.xml|mit leer.pdf|ordner|"
[ "$got" = "$expected" ] || fail "convert FILE completes to \"$got\", expected \"$expected\""
echo "$failures failed"
[ "$failures" -eq 0 ]
