#!/bin/sh
# The product's include graph between its layers, from every
# `#include "dir/..."` of the sources (tests and benchmarks left out).
#   include-graph.sh --check    lists each include that points up or sideways
#                               and fails if there is one
#   include-graph.sh --dot      prints the graph for graphviz
# A layer may include only layers of a lower rank (docs/architecture.md).
# The module's entry point, plugin/PluginEntry.cpp, is a layer of its own:
# the one place where the effect meets its editor; the LV2 front end
# (platform/lv2) is the other module, at the same rank.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:---check}

ranks='diagnostics 0
platform 1
platform/cuda 2
platform/cudahost 2
platform/vst 2
platform/x11 2
gpu 3
irLib 4
plugin 5
editor 6
module 7
platform/lv2 7
tools 7'
# Pairs apart whatever their ranks: only the editor and the tools' windows
# name the window system.
apart='plugin platform/x11
irLib platform/x11
gpu platform/x11'

cd "$root"
# "from to" per include, from and to named by their layer.
edges=$(find diagnostics platform gpu irLib plugin editor tools -type f \
          \( -name '*.h' -o -name '*.cpp' -o -name '*.cu' -o -name '*.cuh' -o -name '*.in' \) |
        sort | while read -r file; do
          sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([A-Za-z0-9_]*\/[^"]*\)".*/\1/p' "$file" |
            while read -r target; do echo "$file $target"; done
        done |
        awk '
          function layer(path,   parts, n) {
            if (path == "plugin/PluginEntry.cpp") return "module"
            n = split(path, parts, "/")
            if (parts[1] == "platform" && n > 2) return parts[1] "/" parts[2]
            return parts[1]
          }
          { print layer($1), layer($2), $1, $2 }')

case "$mode" in
  --check)
    echo "$edges" | awk -v ranks="$ranks" -v apart="$apart" '
      BEGIN {
        n = split(ranks, lines, "\n")
        for (i = 1; i <= n; ++i) { split(lines[i], f, " "); rank[f[1]] = f[2] }
        n = split(apart, lines, "\n")
        for (i = 1; i <= n; ++i) { split(lines[i], f, " "); separated[f[1] " " f[2]] = 1 }
      }
      $1 != $2 {
        if (!($1 in rank) || !($2 in rank)) { print "unknown layer: " $3 " includes " $4; bad = 1; next }
        if (rank[$2] >= rank[$1] || ($1 " " $2) in separated) {
          print $3 " (" $1 ") includes " $4 " (" $2 ")"
          bad = 1
        }
      }
      END {
        if (bad) { print "include-graph: includes against the layers above"; exit 1 }
        print "include-graph: every include points down"
      }'
    ;;
  --dot)
    echo 'digraph includes {'
    echo '  rankdir=BT; node [shape=box, fontsize=10];'
    echo "$edges" | awk '$1 != $2 { print "  \"" $1 "\" -> \"" $2 "\";" }' | sort -u
    echo '}'
    ;;
  *)
    echo "usage: $0 [--check|--dot]" >&2
    exit 2
    ;;
esac
