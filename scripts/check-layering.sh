#!/usr/bin/env bash
# Fails when a source includes a header from a layer above its own. The layers, lowest first:
#   engine < processor < content < panel < app; plugin, tools, tests, bench and resources sit on top.
# Project headers are included by folder path from the project root, and only the processor reaches
# into the engine. The one allowed upward edge: processor/VexilProcessorUpperLayers.cpp, because JUCE
# asks the processor for its editor and the processor owns the kit library.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

declare -A layer_rank=([engine]=0 [processor]=1 [content]=2 [panel]=3 [app]=4)

upward_edge_file="processor/VexilProcessorUpperLayers.cpp"
faults=()
while IFS= read -r -d '' file; do
    layer=${file%%/*}
    rank=${layer_rank[$layer]:-9}
    while IFS= read -r included; do
        if [[ "$included" != */* ]]; then
            # A bare name would be found only through an include path that hides the layering.
            [[ -f "$(dirname "$file")/$included" && $rank -eq 9 ]] && continue
            faults+=("$file: \"$included\" is not included by folder path")
            continue
        fi
        target=${included%%/*}
        target_rank=${layer_rank[$target]:-9}
        [[ $target_rank -eq 9 ]] && continue
        if [[ $target_rank -gt $rank ]]; then
            [[ "$file" == "$upward_edge_file" ]] && continue
            faults+=("$file: includes \"$included\" from the $target layer above it")
        elif [[ "$target" == engine && $rank -ge 2 && $rank -le 4 ]]; then
            faults+=("$file: includes \"$included\"; the engine is reached through the processor")
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files -z -- '*.h' '*.hpp' '*.cpp' '*.mm')

if [[ ${#faults[@]} -gt 0 ]]; then
    printf '%s\n' "${faults[@]}" >&2
    exit 1
fi
echo "Every include follows the layering"
