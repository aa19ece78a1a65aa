#!/usr/bin/env bash
# The Linux install as a user meets it: cmake --install into a fresh prefix, then the tools run
# from there on a fresh board, find their libraries in the prefix (not the build tree), and
# their man pages and bash completions work.
#
#   install_test.sh BUILD_DIR
#
# Prints one line per check and a closing "N passed, N failed"; exits 1 on any failure.
set -uo pipefail
build=$1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
export BOARDKIT_BOARD="$work/board"
passed=0 failed=0
check() {  # check DESCRIPTION COMMAND...: passes when the command succeeds
  local what=$1
  shift
  if "$@" >"$work/out" 2>&1; then
    passed=$((passed + 1)); echo "ok    $what"
  else
    failed=$((failed + 1)); echo "FAIL  $what"; sed 's/^/      /' "$work/out" | head -20
  fi
}

check "cmake --install into a fresh prefix (DESTDIR)" env DESTDIR="$work/staged" cmake --install "$build" --prefix /opt/bk
check "DESTDIR puts everything under it" test -x "$work/staged/opt/bk/bin/boardctl"
check "cmake --install into a fresh prefix" cmake --install "$build" --prefix "$prefix"
for f in bin/boardctl bin/flashtool lib/boardkit/boarditems32.so lib/boardkit/FlashAgentX64.so \
         lib/boardkit/boardctl_lookups.so lib/boardkit/libhwax.so share/man/man1/boardctl.1 \
         share/man/man1/flashtool.1 share/bash-completion/completions/boardctl \
         share/bash-completion/completions/flashtool; do
  check "installed $f" test -f "$prefix/$f"
done

version_line() { "$prefix/bin/$1" --version | grep -qE "^$1 [0-9]+\.[0-9]+\.[0-9]+ \(commit [0-9a-f]+(-dirty)?\)$"; }
check "boardctl --version names the version and the commit" version_line boardctl
check "flashtool --version names the version and the commit" version_line flashtool
check "boardctl from the prefix reads an item" sh -c "'$prefix/bin/boardctl' get 'Item flag' | grep -q 'value 64'"
check "boardctl doctor loads the firmware lookups of the prefix" sh -c \
  "'$prefix/bin/boardctl' doctor | grep -q 'RSDP *ok'"
check "flashtool loads the update library of the prefix" sh -c \
  "'$prefix/bin/flashtool' version | grep -q '^library *$prefix/lib/boardkit/FlashAgentX64.so$'"
check "the tools' RUNPATH is the prefix's lib/boardkit" sh -c \
  "readelf -d '$prefix/bin/boardctl' | grep -q 'RUNPATH.*\\\$ORIGIN/../lib/boardkit'"
check "boardctl items --markdown lists all 150 items" sh -c \
  "test \$('$prefix/bin/boardctl' items --markdown | grep -c '^| \`0x') -eq 150"

if command -v man >/dev/null; then
  check "man -l boardctl.1 shows the commands" sh -c \
    "MANWIDTH=100 man -l '$prefix/share/man/man1/boardctl.1' 2>/dev/null | grep -q 'boardctl board var'"
  check "man -l flashtool.1 renders" sh -c \
    "MANWIDTH=100 man -l '$prefix/share/man/man1/flashtool.1' 2>/dev/null | grep -q 'flashtool capsule'"
fi

# complete WORDS...: what the installed completion offers for the last word.
complete_words() {
  PATH="$prefix/bin:$PATH" bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _boardctl
    printf "%s\n" "${COMPREPLY[@]}"' _ "$prefix/share/bash-completion/completions/boardctl" "$@"
}
check "completion: commands" sh -c "$(declare -f complete_words); prefix='$prefix'; complete_words boardctl bo | grep -qx board"
check "completion: subcommands of board" sh -c \
  "$(declare -f complete_words); prefix='$prefix'; complete_words boardctl board '' | grep -qx import-acpi"
check "completion: options of get" sh -c \
  "$(declare -f complete_words); prefix='$prefix'; complete_words boardctl get --buf | grep -qx -- --buffer-size"
check "completion: item names from the user's board" sh -c \
  "$(declare -f complete_words); prefix='$prefix'; complete_words boardctl get 'Item f' | grep -qxF 'Item\\ flag'"
check "completion: flashtool commands" bash -c \
  "source '$prefix/share/bash-completion/completions/flashtool'; COMP_WORDS=(flashtool cap); COMP_CWORD=1; _flashtool; [ \"\${COMPREPLY[*]}\" = capsule ]"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
