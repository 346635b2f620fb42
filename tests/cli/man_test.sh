#!/usr/bin/env bash
# The manual page against the command: every command `tavrin --help` lists has a section
# "tavrin NAME" in the built page, with a described item for each option of its usage line;
# `tavrin NAME --help` prints that usage and exits 0; every TAVRIN_* environment variable the
# sources read is described. Usage: man_test.sh TAVRIN MAN_PAGE SOURCE_DIR
set -u
tavrin="$1"
page="$2"
source="$3"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

help="$("$tavrin" --help)" || fail "tavrin --help exits $?"
commands=$(printf '%s\n' "$help" | sed -n 's/^  tavrin \([a-z][a-z-]*\).*/\1/p')
[ -n "$commands" ] || fail "tavrin --help lists no commands"

# Lines of the page's section for one command (from its .SS line to the next heading).
section() { awk -v want="tavrin $1" '/^\.S[SH] / { inside = ($0 == ".SS " want) ; next } inside' "$page"; }
# Options in the item headings of a section: the lines that open an indented description.
described() { awk '/^\.RS/ { print previous } { previous = $0 }' | grep -oE '\\fB-{1,2}[a-z][a-z-]*\\fR' |
  sed 's/^\\fB//; s/\\fR$//' | sort -u; }

for name in $commands; do
  usage=$(printf '%s\n' "$help" | sed -n "s/^  tavrin \\($name\\( .*\\)\\?\\)\$/\\1/p" | head -n 1)
  text="$(section "$name")"
  if [ -z "$text" ]; then
    fail "no section 'tavrin $name' in the manual page"
    continue
  fi
  items="$(printf '%s\n' "$text" | described)"
  for option in $(printf '%s\n' "$usage" | grep -oE '(^| |\[)-{1,2}[a-z][a-z-]*' | sed 's/^[ [\[]*//' | sort -u); do
    printf '%s\n' "$items" | grep -qxF -- "$option" || fail "tavrin $name: option $option is not described in its section"
  done
  out="$("$tavrin" "$name" --help)"
  rc=$?
  [ "$rc" = 0 ] || fail "tavrin $name --help exits $rc"
  [ "$(printf '%s\n' "$out" | head -n 1)" = "usage: tavrin $usage" ] || fail "tavrin $name --help does not print its usage"
done

environment="$(awk '/^\.SH / { inside = ($0 == ".SH ENVIRONMENT"); next } inside' "$page")"
for variable in $(grep -rhoE 'getenv\("TAVRIN_[A-Z_]+"\)' "$source/src" "$source/tools" "$source/drivers" "$source/tests/common" |
                  sed 's/getenv("//; s/")//' | sort -u); do
  printf '%s\n' "$environment" | grep -qF "\\fB$variable\\fR" || fail "environment variable $variable is not described"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "manual page covers $(printf '%s\n' "$commands" | wc -l) commands"
