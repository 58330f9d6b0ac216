#!/usr/bin/env bash
# Runs the README's quick start as a new user would paste it: the sh and python blocks between
# the quick start marks, in order, as one script, in a fresh copy of the tracked tree, with an
# empty home folder (so that `--prefix ~/.local` installs nowhere real) and the caller's PATH.
# Python blocks run in /usr/bin/python3, the interpreter the README names.
#
# usage: ci_quickstart.sh [README]   (exit 0 without running when what it needs is missing)
set -euo pipefail
cd "$(dirname "$0")/.."
readme=${1:-README.md}
python=/usr/bin/python3

if ! "$python" -c "import numpy" 2>/dev/null; then
    echo "quick start: skipped ($python with numpy is missing)"
    exit 0
fi
if ! command -v git >/dev/null || ! git rev-parse --git-dir >/dev/null 2>&1; then
    echo "quick start: skipped (needs git and a checkout to copy the tree from)"
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/loadkq-quickstart.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree" "$work/home"
# The tree's files as they are in the working tree, committed or not.
git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -f "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf - | tar -xf - -C "$work/tree"

# Each python block becomes a here-document for the interpreter; sh blocks go in as they are.
awk -v python="$python" '
    /<!-- quick start:/        { inside = 1; next }
    /<!-- end of quick start/  { inside = 0 }
    !inside                    { next }
    /^```sh$/                  { block = "sh"; count++; next }
    /^```python$/              { block = "python"; count++
                                 print python " - <<'"'"'QUICKSTART_PYTHON'"'"'"; next }
    /^```/ && block != ""      { if (block == "python") print "QUICKSTART_PYTHON"
                                 block = ""; next }
    block != ""                { print }
    END                        { if (count == 0) exit 1 }
' "$readme" >"$work/quickstart.sh" || { echo "quick start: no blocks found in $readme" >&2; exit 1; }

echo "quick start: running $(grep -c '' "$work/quickstart.sh") lines from $readme"
if ! (cd "$work/tree" && HOME="$work/home" timeout 1200 bash -euo pipefail "$work/quickstart.sh" \
        >"$work/output.txt" 2>&1); then
    cat "$work/output.txt" >&2
    echo "quick start: FAILED; the script was:" >&2
    cat -n "$work/quickstart.sh" >&2
    exit 1
fi
tail -n 20 "$work/output.txt"
echo "quick start: ok"
