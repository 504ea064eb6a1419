#!/usr/bin/env bash
# Fails when a source includes a header from a layer above its own. The layers, lowest first:
#   engine < processor < content < panel < app; plugin, tools, tests, bench and resources sit on top.
# Project headers are included by folder path from the project root, and only the processor reaches
# into the engine. The one allowed upward edge: processor/VexilProcessorUpperLayers.cpp, because JUCE
# asks the processor for its editor and the processor owns the kit library.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

rank_of()
{
    case "$1" in
        engine) echo 0 ;;
        processor) echo 1 ;;
        content) echo 2 ;;
        panel) echo 3 ;;
        app) echo 4 ;;
        *) echo 9 ;;
    esac
}

upward_edge_file="processor/VexilProcessorUpperLayers.cpp"
faults=()
while IFS= read -r -d '' file; do
    layer=${file%%/*}
    rank=$(rank_of "$layer")
    while IFS= read -r included; do
        if [[ "$included" != */* ]]; then
            # A bare name would be found only through an include path that hides the layering.
            [[ -f "$(dirname "$file")/$included" && $rank -eq 9 ]] && continue
            faults+=("$file: \"$included\" is not included by folder path")
            continue
        fi
        target=${included%%/*}
        target_rank=$(rank_of "$target")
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
