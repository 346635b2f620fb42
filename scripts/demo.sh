#!/usr/bin/env bash
# The main job: builds the library and the tavrin command and runs it on the shipped samples.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release >/dev/null
tavrin=build/release/tools/tavrin
"$tavrin" version
"$tavrin" template info samples/sample.tpl
