#!/bin/sh
# hbsconfig refuses arguments it does not know (exit 2, naming the argument),
# after Qt has taken its own options out. Argument: the hbsconfig binary.
set -u
program=$1
status=0
check() {  # expected-word, then the arguments
    word=$1; shift
    err=$("$program" "$@" 2>&1 >/dev/null)
    rc=$?
    case "$rc:$err" in
        2:*"unknown argument \"$word\""*) ;;
        *) echo "hbsconfig $*: exit $rc, \"$err\" (expected exit 2 naming $word)"; status=1 ;;
    esac
}
check --bogus --bogus
check -x -x 12000
check extra 12000 extra
check -z -platform offscreen -style fusion -z   # Qt's options pass, -z does not
exit $status
