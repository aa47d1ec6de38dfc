#!/usr/bin/env bash
# Builds and runs every benchmark and prints one table of ratios: the
# module's pool, containers and services side by side with their peers, in
# the same run.
#
#   scripts/bench.sh [bench options]        the i386 build, with the peers
#   scripts/bench.sh --ppc [bench options]  the PowerPC build under qemu-ppc:
#                                           ours and the standard library's,
#                                           wall-clock ratios only
#   scripts/bench.sh --plot DIR [options]   the i386 run, its cells in
#                                           DIR/bench.csv and the scaling
#                                           curves drawn from it in DIR/*.svg
# Bench options: --only KEY (alloc, hash, list, bitset, rangemap, kernel),
# --rounds N, --seconds S, --no-callgrind, --csv FILE, --smoke.
#
# Run as root, the i386 mode first installs the peers from Debian's i386
# packages (and gnuplot for --plot); otherwise it runs with the peers that
# are there and names the missing ones. Installation output goes to
# standard error: standard output is the table. A full i386 run (no bench
# options) also writes its table to docs/bench/latest.txt, the table that
# docs/benchmarks.md shows; nothing else writes that file. Benchmarks are
# never part of scripts/test.sh, which only builds the program and runs one
# short iteration of each case.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=i386
plot=
if [ "${1:-}" = "--ppc" ]; then
  preset=ppc
  shift
elif [ "${1:-}" = "--plot" ] && [ $# -ge 2 ]; then
  plot=$2
  shift 2
fi
scripts/setup.sh >&2

if [ "$preset" = i386 ]; then
  peers=(libjemalloc-dev:i386 libmimalloc-dev:i386 libtcmalloc-minimal4:i386 libboost1.81-dev
         libabsl-dev:i386 valgrind libc6-dbg:i386)
  [ -n "$plot" ] && peers+=(gnuplot-nox)
  missing=()
  for package in "${peers[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
      if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
      fi
      export DEBIAN_FRONTEND=noninteractive
      apt-get update -qq >&2
      apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
    else
      echo "bench: running without the peers of: ${missing[*]} (install them as root)" >&2
    fi
  fi
fi

# The build's output goes to standard error: standard output is the table.
cmake --preset "$preset" -DOSAL_WERROR=ON >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" --target bench >&2

# Runs the bench command given; the table of a full i386 run (no bench
# options) replaces docs/bench/latest.txt once the run has succeeded.
bench() {
  if [ "$preset" = i386 ] && [ $full -eq 1 ]; then
    if "$@" | tee docs/bench/latest.txt.new; then
      mv docs/bench/latest.txt.new docs/bench/latest.txt
    else
      rm -f docs/bench/latest.txt.new
      return 1
    fi
  else
    "$@"
  fi
}
full=0
[ $# -eq 0 ] && full=1
if [ -n "$plot" ]; then
  mkdir -p "$plot"
  bench "build/i386/bench/bench" --csv "$plot/bench.csv" "$@"
  # One table per curve: x in the first column, a column per contestant.
  table() {  # section prefix, unit, case pattern with the x value in $1, file
    perl -MText::ParseWords -e '
      my ($section, $unit, $pattern, @columns, %seen, %cells, @xs) = @ARGV[0 .. 2];
      open my $in, "<", $ARGV[3] or die;
      <$in>;
      while (<$in>) {
        chomp;
        my @f = parse_line(",", 0, $_);
        next unless index($f[0], $section) == 0 && $f[2] eq $unit && $f[1] =~ /$pattern/;
        my $x = $1;
        $x = $1 * 1024 if $x =~ /^(\d+)K$/;
        $x = $1 * 1048576 if $x =~ /^(\d+)M$/;
        push @xs, $x unless grep { $_ == $x } @xs;
        push @columns, $f[3] unless $seen{$f[3]}++;
        $cells{$x}{$f[3]} = $f[4] eq "" ? "-" : $f[4];
      }
      print join("\t", "x", @columns), "\n";
      for my $x (sort { $a <=> $b } @xs) {
        print join("\t", $x, map { $cells{$x}{$_} // "-" } @columns), "\n";
      }' "$1" "$2" "$3" "$plot/bench.csv" >"$plot/$4"
  }
  table "hash set of integers by size" ns/lookup '^set of integers, (\d+[KM]), hit$' lookups.tsv
  table "memory pool, small ring" ns/op '^small ring, (\d+) live' ring-time.tsv
  table "memory pool, small ring" "x live" '^small ring, (\d+) live' ring-footprint.tsv
  table "list sort" ns/elem '^sort (\d+) elements$' sort.tsv
  gnuplot -e "dir='$plot'" bench/plot.gp
  echo "bench: the table's cells in $plot/bench.csv, the curves in $plot/*.svg" >&2
  exit 0
fi
if [ "$preset" = i386 ]; then
  bench "build/i386/bench/bench" "$@"
  exit
fi
exec qemu-ppc -L /usr/powerpc-linux-gnu "build/ppc/bench/bench" --no-callgrind "$@"
