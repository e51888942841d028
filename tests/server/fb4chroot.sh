#!/usr/bin/env bash
# A Firebird 4 for making test files: a Debian 13 ("trixie") root made with debootstrap from
# Debian's mirror, holding Debian's firebird4.0-utils and firebird4.0-server-core, whose isql runs
# the embedded engine (no server process, no port). Made once, kept outside the source tree and
# reused while complete; needs root (debootstrap, chroot, mount).
#
#   fb4chroot.sh ensure                  make the root unless a complete one is there
#   fb4chroot.sh run DIR -- PROGRAM ARGS  run PROGRAM inside the root with DIR seen as /work
#   fb4chroot.sh path                    print the root's directory
#
# Variables:
#   TOVANEL_FB4_CACHE    where the root is kept   (default /var/cache/tovanel-fb4)
#   TOVANEL_DEBIAN_MIRROR  Debian's mirror        (default http://deb.debian.org/debian)
#
# `run` gives the program a mount namespace of its own in which DIR is bound over the root's
# /work: the binding ends with the program, so nothing stays mounted whatever way it ends, and
# runs in parallel do not see each other's directories.
set -euo pipefail

cache=${TOVANEL_FB4_CACHE:-/var/cache/tovanel-fb4}
mirror=${TOVANEL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=trixie
root=$cache/$suite
# debootstrap resolves no virtual packages: both Firebird packages depend on
# libre2-11-absl20240722, which only libre2-11 provides, so it is named here.
packages=libre2-11,firebird4.0-utils,firebird4.0-server-core
# The marker, written last, names what the root was made with; another list makes it anew.
marker=$root/.tovanel-complete
marker_text="$suite $packages"

die() { echo "fb4chroot: $*" >&2; exit 1; }

complete() {
  [ -f "$marker" ] && [ "$(cat "$marker")" = "$marker_text" ] && [ -x "$root/usr/bin/isql-fb" ]
}

# debootstrap mounts /proc and /sys inside the root it makes; if it is stopped they stay.
unmount_under() {
  local dir=$1 mnt
  [ -d "$dir" ] || return 0
  findmnt -rn -o TARGET | awk -v d="$dir/" 'index($0, d) == 1' | sort -r | while read -r mnt; do
    umount -l "$mnt" 2>/dev/null || true
  done
}

ensure() {
  complete && return 0
  [ "$(id -u)" -eq 0 ] || die "making the Firebird 4 root needs root (debootstrap, chroot)"
  command -v debootstrap >/dev/null || die "debootstrap is missing (scripts/install-deps.sh installs it)"
  mkdir -p "$cache"
  # One maker at a time; a second caller waits and then finds the root complete.
  exec 8>"$cache/.lock"
  flock 8
  complete && return 0

  # Global: the exit trap needs it.
  work=$cache/$suite.new
  local log=$cache/debootstrap.log started=$SECONDS
  unmount_under "$work"
  unmount_under "$root"
  rm -rf "$work" "$root"
  trap 'unmount_under "$work"' EXIT
  trap 'exit 130' INT TERM
  echo "fb4chroot: making a Debian $suite root with Firebird 4 in $root (a few minutes, about 300 MB)" >&2
  # A second try for a download that broke off; the same failure twice is reported.
  local try
  for try in 1 2; do
    debootstrap --variant=minbase --include="$packages" "$suite" "$work" "$mirror" >"$log" 2>&1 && break
    tail -n 25 "$log" >&2
    [ -f "$work/debootstrap/debootstrap.log" ] && tail -n 25 "$work/debootstrap/debootstrap.log" >&2
    [ "$try" -eq 1 ] || die "debootstrap of $suite from $mirror failed twice (log: $log)"
    echo "fb4chroot: debootstrap failed; trying once more" >&2
    unmount_under "$work"
    rm -rf "$work"
  done
  unmount_under "$work"
  trap - EXIT INT TERM
  # The downloaded packages are not needed once installed.
  rm -f "$work"/var/cache/apt/archives/*.deb
  local p
  for p in firebird4.0-utils firebird4.0-server-core; do
    chroot "$work" dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      die "$p is not installed in $work (log: $log)"
  done
  mkdir -p "$work/work"
  local version
  version=$(chroot "$work" env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 isql-fb -z -q </dev/null 2>&1 |
    head -n 1) || true
  printf '%s' "$marker_text" >"$work/.tovanel-complete"
  mv "$work" "$root"
  echo "fb4chroot: made in $((SECONDS - started)) s, $(du -sh "$root" | cut -f1); ${version:-isql-fb}" >&2
}

run() {
  local dir=${1:?usage: fb4chroot.sh run DIR -- PROGRAM ARGS}
  shift
  [ "${1:-}" = "--" ] && shift
  [ $# -gt 0 ] || die "run: no program given"
  complete || die "no complete Firebird 4 root in $root: run '$0 ensure' first"
  [ -d "$dir" ] || die "run: $dir is not a directory"
  dir=$(cd "$dir" && pwd -P)
  # isql reads its input through editline, which drops every byte above 0x7F under a locale that
  # is not UTF-8: the program always runs under C.UTF-8.
  exec unshare --mount --propagation private -- sh -c '
    mount --bind "$1" "$2/work" || exit 125
    root=$2
    shift 2
    exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 HOME=/work "$@"
  ' fb4chroot "$dir" "$root" "$@"
}

case "${1:-}" in
  ensure) ensure ;;
  run) shift; run "$@" ;;
  path) echo "$root" ;;
  *) echo "usage: $0 ensure | run DIR -- PROGRAM ARGS | path" >&2; exit 2 ;;
esac
