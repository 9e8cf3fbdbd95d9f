#!/bin/sh
# Refreshes the window's .ts files from the texts in the code (run after merging changes):
#   translations/lupdate.sh
# With --check, works on copies and fails, naming them, if any text has no finished
# translation (the repository's files stay untouched).
# LUPDATE names the tool when it is not Qt 6's lupdate of Debian's qt6-l10n-tools.
set -eu
cd "$(dirname "$0")/.."
lupdate=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
[ -x "$lupdate" ] || lupdate=$(command -v lupdate)
# The folders whose texts go through tr(), and the method table's captions, which the window
# translates; lumora-batch has its own catalogue (cli/Messages*).
sources="app libs/widgets batch engine/Methods.cpp"
status=0
for lang in ja; do
    ts=translations/lumora_$lang.ts
    if [ "${1-}" = "--check" ]; then
        copy=$(mktemp --suffix=.ts)
        cp "$ts" "$copy"
        "$lupdate" -silent -locations none -no-obsolete -extensions cpp,h -I . $sources -ts "$copy"
        if grep -q 'type="unfinished"' "$copy"; then
            echo "$ts: texts without a finished translation:" >&2
            grep -B2 'type="unfinished"' "$copy" | grep '<source>' >&2
            status=1
        fi
        rm -f "$copy"
    else
        "$lupdate" -silent -locations none -no-obsolete -extensions cpp,h -I . $sources -target-language "$lang" -ts "$ts"
    fi
done
exit $status
