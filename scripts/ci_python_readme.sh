#!/usr/bin/env bash
# Runs python/README.md as a new user would paste it: the sh block after its mark (the pip
# install into ~/venvs/loadkq, as written), then every python block after it, each on its
# own, with that environment's interpreter, from the top of a fresh copy of the tracked tree
# with an empty home folder. The libraries come from an existing build (they are put where
# the README's build leaves them, build/release/lib).
#
# usage: ci_python_readme.sh [BUILD]   (default build/check; exit 0 without running when
#                                       what it needs is missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/check}
readme=python/README.md

if ! /usr/bin/python3 -c "import numpy, setuptools" 2>/dev/null \
        || ! /usr/bin/python3 -m pip --version >/dev/null 2>&1; then
    echo "python readme: skipped (/usr/bin/python3 with numpy, pip and setuptools is missing)"
    exit 0
fi
if [ ! -e "$build/lib/libLoadKq.so.0" ] || [ ! -e "$build/lib/libkq3.so.0" ]; then
    echo "python readme: skipped (no libraries in $build/lib; build first)"
    exit 0
fi
if ! command -v git >/dev/null || ! git rev-parse --git-dir >/dev/null 2>&1; then
    echo "python readme: skipped (needs git and a checkout to copy the tree from)"
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/loadkq-python-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/build/release/lib" "$work/home" "$work/blocks"
git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -f "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf - | tar -xf - -C "$work/tree"
cp -a "$build"/lib/libLoadKq.so* "$build"/lib/libkq3.so* "$work/tree/build/release/lib/"
# loadkq.convert runs the kq3 tool; a user who built it has it on PATH.
if [ -x "$build/bin/kq3" ]; then
    mkdir -p "$work/tree/build/release/bin"
    cp -a "$build/bin/kq3" "$work/tree/build/release/bin/"
fi

# Block files in order: 00.sh (the install), then 01.py, 02.py, ...; the README indents the
# install block inside a list item, so leading blanks are taken off.
awk -v out="$work/blocks" '
    /<!-- python readme:/            { inside = 1; next }
    !inside                          { next }
    /^ *```sh$/ && !done_sh          { file = out "/00.sh"; done_sh = 1; next }
    /^```python$/                    { count++; file = sprintf("%s/%02d.py", out, count); next }
    /^ *```/ && file != ""           { file = ""; next }
    file != ""                       { line = $0; if (file ~ /sh$/) sub(/^  /, "", line)
                                       print line > file }
    END                              { if (!done_sh || count == 0) exit 1 }
' "$readme" || { echo "python readme: no blocks found in $readme" >&2; exit 1; }

cd "$work/tree"
export HOME="$work/home" PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1
export MPLBACKEND=Agg PATH="$work/tree/build/release/bin:$PATH"
unset LOADKQ_LIBRARY LOADKQ_WRITER_LIBRARY LOADKQ_LIBRARY_DIR PYTHONPATH
if ! timeout 600 bash -euo pipefail "$work/blocks/00.sh" >"$work/install.txt" 2>&1; then
    cat "$work/install.txt" >&2
    echo "python readme: FAILED installing; the block was:" >&2
    cat -n "$work/blocks/00.sh" >&2
    exit 1
fi
python="$HOME/venvs/loadkq/bin/python"
failed=0
for block in "$work"/blocks/*.py; do
    name="block $(basename "$block" .py)"
    if timeout 300 "$python" "$block" >"$work/output.txt" 2>&1; then
        echo "python readme: $name ok"
    elif grep -Eq "ModuleNotFoundError: No module named '(pandas|xarray|dask|distributed)" \
            "$work/output.txt"; then
        echo "python readme: $name skipped ($(grep -Eo "No module named '[^']*'" \
            "$work/output.txt" | head -n 1))"
    else
        cat "$work/output.txt" >&2
        echo "python readme: $name FAILED; it was:" >&2
        cat -n "$block" >&2
        failed=1
    fi
done
[ "$failed" -eq 0 ] && echo "python readme: ok"
exit "$failed"
