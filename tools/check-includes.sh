#!/usr/bin/env bash
# Holds the layers apart: every `#include "<folder>/..."` in src/ must name a
# folder that the including file's folder may depend on. CMake cannot hold
# this alone, since every library sees the whole src/ include root.
# Exits 1 and lists the offending lines when any include points the wrong way.
set -euo pipefail
cd "$(dirname "$0")/.."

script="script/core script/values script/ops script/statements script/builtins script/basic"
cores="cpu/z80 cpu/i8080 cpu/m6502 cpu/pdp11 cpu/m68k cpu/x86"
chips="chips chips/video"

# folder -> the folders its files may include (besides its own).
declare -A allowed=(
  [base]=""
  [gfx]="base"
  [script/core]="base script/values"
  [script/values]="base script/core"
  [script/ops]="base script/core script/values"
  [script/statements]="base script/core script/values script/ops"
  [script/builtins]="base script/core script/values script/ops script/statements"
  [script/basic]="base $script"
  [machine]="base"
  [cpu/z80]="base machine"
  [cpu/i8080]="base machine"
  [cpu/m6502]="base machine"
  [cpu/pdp11]="base machine"
  [cpu/m68k]="base machine"
  [cpu/x86]="base machine"
  [chips]="base gfx machine"
  [chips/video]="base gfx machine"
  [emu]="base gfx machine $script"
  [emu/objects]="base gfx machine emu $script"
  [emu/bindings]="base gfx machine emu emu/objects $chips $script $cores"
  [ui]="base gfx machine emu emu/objects emu/bindings $chips $cores $script"
  [ui/texts]="base"
  [ui/settings]="base machine emu ui/texts"
  [ui/drives]="base machine emu ui/texts"
  [ui/sound]="base"
  [ui/surfaces]="base gfx machine"
  [ui/console]="base machine emu $cores $script"
  [ui/app]="base gfx machine emu emu/objects emu/bindings $chips $cores $script ui/console ui/drives ui/editor ui/settings ui/sound ui/surfaces ui/texts"
  [ui/editor]="base"
)

status=0
while IFS= read -r -d '' file; do
  folder=$(dirname "${file#src/}")
  if [[ ! -v allowed[$folder] ]]; then
    echo "$file: folder src/$folder has no row in tools/check-includes.sh"
    status=1
    continue
  fi
  while IFS=: read -r line target; do
    target_folder=$(dirname "$target")
    [[ $target_folder == "$folder" ]] && continue
    if [[ " ${allowed[$folder]} " != *" $target_folder "* ]]; then
      echo "$file:$line: src/$folder may not include $target"
      status=1
    fi
  done < <(grep -no '^#include "[^"]*"' "$file" | sed 's/#include "\(.*\)"/\1/')
done < <(find src \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
exit $status
