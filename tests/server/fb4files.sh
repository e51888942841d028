#!/usr/bin/env bash
# Makes the Firebird 4 test files (on-disk structure 13.0) with a real Firebird 4 (fb4chroot.sh),
# and beside each the content that Firebird 4 returns for it:
#
#   fb4files.sh OUTDIR
#
# OUTDIR/<name>.fdb      the database, as its last transaction left it (old versions, deleted rows
#                        and replaced blobs of that transaction still on its pages)
# OUTDIR/<name>.rows     one line per row: table, then each value (format in fb4files/dump.sql)
# OUTDIR/<name>.columns  per table its columns in order: name, type, and the catalogue's numbers
# OUTDIR/<name>.counts   per table its rows
# OUTDIR/<name>.info     page size, on-disk structure, dialect, engine version, character set
# OUTDIR/files.txt       one line per database: name, page size, dialect
#
# The content is the same on every run. The files are made again only when these scripts or the
# Firebird 4 root changed: OUTDIR/.complete holds a digest of both.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
chroot_sh=$here/fb4chroot.sh
sql_dir=$here/fb4files
out=${1:?usage: fb4files.sh OUTDIR}

die() { echo "fb4files: $*" >&2; exit 1; }

# name, page size, dialect, load script, finishing script, size of the one very large blob
databases=(
  "fb4-p4096 4096 3 load.sql finish.sql 4718592"
  "fb4-p8192 8192 3 load.sql finish.sql 300000"
  "fb4-p16384 16384 3 load.sql finish.sql 300000"
  "fb4-p32768 32768 3 load.sql finish.sql 300000"
  "fb4-d1-p8192 8192 1 load-dialect1.sql finish-dialect1.sql 0"
)

"$chroot_sh" ensure
root=$("$chroot_sh" path)
digest=$({
  cat "$0" "$chroot_sh" "$sql_dir"/*.sql
  cat "$root/.tovanel-complete" "$root/var/lib/dpkg/status"
} | sha256sum | cut -d' ' -f1)
if [ -f "$out/.complete" ] && [ "$(cat "$out/.complete")" = "$digest" ]; then
  echo "fb4files: the Firebird 4 files in $out are up to date" >&2
  exit 0
fi

mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
work=$out.new
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
started=$SECONDS

# Runs isql on a script of ours, its placeholders filled in; stops at the first failed statement.
# The scripts are UTF-8; the dump asks for the connection character set NONE (see dump.sql).
isql_script() {
  local template=$1 name=$2 page=$3 dialect=$4 blob=$5 charset=${6:-UTF8} script output
  script=$name.$(basename "$template")
  sed -e "s/@NAME@/$name/g" -e "s/@PAGE_SIZE@/$page/g" -e "s/@DIALECT@/$dialect/g" \
    -e "s/@BIG_BLOB@/$blob/g" "$sql_dir/$template" >"$work/$script"
  if ! output=$("$chroot_sh" run "$work" -- isql-fb -q -b -ch "$charset" -user SYSDBA -i "/work/$script" 2>&1) ||
    grep -q -E 'Statement failed|SQLSTATE' <<<"$output"; then
    echo "$output" | tail -n 30 >&2
    die "isql failed on $template for $name"
  fi
  rm -f "$work/$script"
  printf '%s' "$output"
}

# A Firebird 4 tool on the files being made.
fb4() {
  "$chroot_sh" run "$work" -- "$@" || die "failed: $*"
}

make_one() {
  local name=$1 page=$2 dialect=$3 load=$4 finish=$5 blob=$6 dump
  echo "set sql dialect $dialect; create database '/work/$name.fdb' user SYSDBA page_size $page
    default character set WIN1252;" >"$work/$name.create.sql"
  "$chroot_sh" run "$work" -- isql-fb -q -b -user SYSDBA -i "/work/$name.create.sql" ||
    die "isql could not create $name"
  # Written without waiting for the disk while it is made, then put back to forced writes as a
  # database is found in use.
  fb4 gfix -write async -user SYSDBA "/work/$name.fdb"
  isql_script "$load" "$name" "$page" "$dialect" "$blob" >/dev/null
  # The first deletions and the first updates' old versions are collected for good.
  fb4 gfix -sweep -user SYSDBA "/work/$name.fdb"
  isql_script "$finish" "$name" "$page" "$dialect" "$blob" >/dev/null
  fb4 gfix -write sync -user SYSDBA "/work/$name.fdb"
  # Reading collects garbage and an attach writes the header page: the content is read from a copy.
  cp "$work/$name.fdb" "$work/$name.read.fdb"
  dump=$(isql_script dump.sql "$name.read" "$page" "$dialect" "$blob" NONE)
  rm -f "$work/$name.read.fdb"
  # isql lists each line as "L" padded to the width of a column name, then the value.
  sed -n 's/^L  *//p' <<<"$dump" >"$work/$name.all"
  sed -n 's/^ROW\t//p' "$work/$name.all" >"$work/$name.rows"
  sed -n 's/^COL\t//p' "$work/$name.all" >"$work/$name.columns"
  sed -n 's/^CNT\t//p' "$work/$name.all" >"$work/$name.counts"
  sed -n 's/^INFO\t//p' "$work/$name.all" >"$work/$name.info"
  sed -n 's/^DEF\t//p' "$work/$name.all" >"$work/$name.definitions"
  rm -f "$work/$name.all"
  grep -q $'^ODS\t13.0$' "$work/$name.info" || die "$name is not on-disk structure 13.0: $(cat "$work/$name.info")"
  grep -qx "PAGE_SIZE"$'\t'"$page" "$work/$name.info" || die "$name does not have pages of $page bytes"
  local table count rows
  while IFS=$'\t' read -r table count; do
    rows=$(awk -F'\t' -v t="$table" '$1 == t' "$work/$name.rows" | wc -l)
    [ "$rows" -eq "$count" ] || die "$name: $table has $count rows but $rows were listed"
  done <"$work/$name.counts"
}

echo "fb4files: making the Firebird 4 files in $out" >&2
# Two at a time: most of a file's making is waiting on the disk.
running=()
for entry in "${databases[@]}"; do
  # shellcheck disable=SC2086
  make_one $entry &
  running+=($!)
  if [ ${#running[@]} -ge 2 ]; then
    wait "${running[0]}" || die "a Firebird 4 file could not be made (see above)"
    running=("${running[@]:1}")
  fi
done
for pid in "${running[@]}"; do
  wait "$pid" || die "a Firebird 4 file could not be made (see above)"
done
for entry in "${databases[@]}"; do
  read -r name page dialect _ <<<"$entry"
  printf '%s\t%s\t%s\n' "$name" "$page" "$dialect" >>"$work/files.txt"
done
rm -f "$work"/*.sql
chmod 0755 "$work"
chmod 0644 "$work"/*
printf '%s' "$digest" >"$work/.complete"
rm -rf "$out"
mv "$work" "$out"
trap - EXIT
echo "fb4files: made $(wc -l <"$out/files.txt") files in $((SECONDS - started)) s, $(du -sh "$out" | cut -f1)" >&2
