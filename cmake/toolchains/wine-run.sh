#!/usr/bin/env bash
# Runs a Windows program under wine: wine-run.sh LOADER PROGRAM [ARGUMENT...]. LOADER is the
# loader of the program's own architecture (wine64 for 64-bit programs; the `wine` launcher
# would start a 32-bit start.exe first, which then starts the program through ShellExecuteEx).
# When wine itself fails to start the program (the program never ran), it is started once
# more and the log says so; every other failure is the program's and is passed on as it is.
set -u
loader=$1
shift
errors=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 125
trap 'rm -f "$errors"' EXIT
startup_failure='Application could not be started|ShellExecuteEx failed|could not load kernel32\.dll|wine client error|wine: failed to (start|initialize)|wine: could not exec'

run() {
  # Standard output goes straight through; standard error also to a file, to be looked at.
  { "$loader" "$@" 2>&1 1>&3 3>&- | tee "$errors" >&2; } 3>&1
  return "${PIPESTATUS[0]}"
}

run "$@"
status=$?
if [ "$status" -ne 0 ] && grep -Eq "$startup_failure" "$errors"; then
  echo "wine-run: wine could not start $1 (status $status: $(grep -Em1 "$startup_failure" "$errors")); starting it once more" >&2
  run "$@"
  status=$?
fi
exit "$status"
