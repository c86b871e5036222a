#!/usr/bin/env bash
# Every command, sub-command and option that quaverly-cli's --help texts name
# is documented in the man page and offered by the bash completion.
# Usage: help_documented.sh QUAVERLY-CLI MAN-PAGE COMPLETION
set -uo pipefail
cli=$1 man=$2 completion=$3
# The page as text: roff's escaped hyphens and font changes taken out.
page=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$man")
failed=0
missing() { echo "$1"; failed=1; }

verbs=$("$cli" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$verbs" ] || { echo "no commands found in 'quaverly-cli --help'"; exit 1; }
completion_verbs=$(sed -n 's/^ *local commands="\(.*\)"/\1/p' "$completion")
for verb in $verbs; do
  grep -qx "\.SS $verb" <<<"$page" || missing "man page: no section for command '$verb'"
  grep -qw -- "$verb" <<<"$completion_verbs" || missing "completion: command '$verb' not offered"
  help=$("$cli" "$verb" --help) || missing "'quaverly-cli $verb --help' failed"
  section=$(awk -v heading=".SS $verb" '$0 == heading { on = 1; next } on && /^\.S[SH] / { exit } on' <<<"$page")
  for sub in $(grep -o "quaverly-cli $verb [a-z][a-z]*" <<<"$help" | awk '{print $3}' | sort -u); do
    grep -q "$verb $sub" <<<"$section" || missing "man page: '$verb $sub' not described"
    grep -qw -- "$sub" "$completion" || missing "completion: '$verb $sub' not offered"
  done
  for option in $(grep -oE -- '(^|[^a-z-])--[a-z][a-z-]*' <<<"$help" | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    [ "$option" = --help ] && continue  # described once for every command
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$section" || missing "man page: '$verb $option' not described"
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" "$completion" || missing "completion: '$verb $option' not offered"
  done
  # Values listed as "--to wav|mp3|...".
  while read -r option values; do
    # The completion's case branch of this option, up to its return.
    branch=$(awk -v option="$option" '
      /^ *-[-a-z |]*\)$/ { split($0, names, /[ |)]+/); on = 0; for (i in names) if (names[i] == option) on = 1 }
      on { print } on && /return/ { exit }' "$completion")
    for value in ${values//|/ }; do
      grep -qw -- "$value" <<<"$section" || missing "man page: '$verb $option $value' not described"
      grep -qw -- "$value" <<<"$branch" || missing "completion: '$verb $option $value' not offered"
    done
  done < <(grep -oE -- '--[a-z][a-z-]* [a-z0-9]+(\|[a-z0-9]+)+' <<<"$help" | sort -u)
done
exit $failed
