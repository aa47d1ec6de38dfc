# Draws the scaling curves from the tables that scripts/bench.sh --plot
# extracts from the benchmark's CSV file: gnuplot -e "dir='DIR'" plot.gp.
# Each table has the x value in its first column and one column per
# contestant, named in its first line.
set terminal svg size 900,560 dynamic font "sans,12"
set datafile separator "\t"
set datafile missing "-"
set key outside right top
set grid
set logscale xy
set format x "%.0s%c"
set style data linespoints
set key autotitle columnheader

set output dir."/lookups.svg"
set title "Hash set of integers: ns per lookup (hit, independent) by elements"
set xlabel "elements"
set ylabel "ns per lookup"
plot for [i=2:*] dir."/lookups.tsv" using 1:i

set output dir."/ring-time.svg"
set title "Small ring of 24-512 B: ns per step by live blocks"
set xlabel "live blocks"
set ylabel "ns per step (free and allocate)"
plot for [i=2:*] dir."/ring-time.tsv" using 1:i

set output dir."/ring-footprint.svg"
unset logscale y
set title "Small ring of 24-512 B: peak resident bytes over peak live bytes by live blocks"
set ylabel "x live"
plot for [i=2:*] dir."/ring-footprint.tsv" using 1:i

set output dir."/sort.svg"
set title "List sort of random integers: ns per element by length"
set xlabel "elements"
set ylabel "ns per element"
plot for [i=2:*] dir."/sort.tsv" using 1:i
