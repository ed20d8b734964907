#!/bin/sh
# Runs a test command with a process list of its own: in a PID namespace with its own /proc it
# sees only the processes that it starts, never the companion-named processes of other test runs
# on the same machine. A shell stays in front as the namespace's first process, so that the test
# does not take on the special signal rules of that process; when the namespace goes, every
# process in it goes too.
#   own_process_list.sh command [argument...]
if [ "$(id -u)" -eq 0 ] && unshare --pid --fork --mount-proc --kill-child true 2>/dev/null; then
  exec unshare --pid --fork --mount-proc --kill-child sh -c '"$@"; exit $?' sh "$@"
fi
echo "note: no PID namespace could be made here (that needs root and unshare);" \
  "$(basename "$1") sees the processes of every other test run on this machine" >&2
exec "$@"
