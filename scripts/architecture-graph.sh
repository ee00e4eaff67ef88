#!/bin/sh
# Regenerates docs/architecture.png from the build's own target graph:
# `cmake --graphviz` of the product's libraries and executables (tests,
# benchmarks and external libraries left out), rendered by graphviz's dot;
# and docs/includes.png, the layers' include graph (scripts/include-graph.sh),
# after checking that every include points down.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/CMakeGraphVizOptions.cmake" <<'OPTIONS'
set(GRAPHVIZ_GRAPH_NAME "Quillmere")
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS ".*_tests$" ".*_test$" "^gtest.*" "^gmock.*" ".*bench.*" "^qm_test_.*" ".*fuzz.*" ".*Probe.*" ".*_support$" "^qm_fake_.*" "^quillmere-soak$")
OPTIONS
cmake -S "$root" -B "$work" -DQUILLMERE_CUDA=OFF --graphviz="$work/targets.dot" > /dev/null
dot -Tpng -Grankdir=BT -Gdpi=80 "$work/targets.dot" -o "$root/docs/architecture.png"
echo "wrote $root/docs/architecture.png"
sh "$root/scripts/include-graph.sh" --check
sh "$root/scripts/include-graph.sh" --dot > "$work/includes.dot"
dot -Tpng -Gdpi=80 "$work/includes.dot" -o "$root/docs/includes.png"
echo "wrote $root/docs/includes.png"
