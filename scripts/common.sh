# Shared by the run and test scripts: install what is missing, then configure the build folder once.
set -euo pipefail

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$project_root/build"

"$project_root/scripts/install-packages.sh"

if [[ ! -f "$build_dir/build.ninja" ]]; then
    cmake -S "$project_root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
