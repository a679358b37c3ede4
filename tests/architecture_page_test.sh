#!/usr/bin/env bash
# docs/architecture.md matches the tree: every path and source file it names exists, and it names
# every folder of src/ (and of src/engine, two levels down) but the public headers' include/.
set -euo pipefail
root="$1"
page="$root/docs/architecture.md"
status=0
for path in $(grep -o '`src/[^`]*`' "$page" | tr -d '`' | sort -u); do
  [ -e "$root/$path" ] || { echo "named but missing: $path"; status=1; }
done
for file in $(grep -o '`[a-z0-9_]*\.\(cpp\|h\|md\)`' "$page" | tr -d '`' | sort -u); do
  [ -n "$(find "$root/src" "$root/docs" -name "$file" -print -quit)" ] ||
    { echo "named but missing: $file"; status=1; }
done
for folder in "$root"/src/*/ "$root"/src/engine/*/ "$root"/src/engine/*/*/; do
  name="${folder#"$root/"}"
  name="${name%/}"
  case "$name" in */include | */include/*) continue ;; esac
  grep -q "\`$name\`\|\`$name/\`" "$page" || { echo "not on the page: $name"; status=1; }
done
exit "$status"
