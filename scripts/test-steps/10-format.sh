#!/usr/bin/env bash
# The C++ of core/, app/, bench/ and fuzz/ is in the house format
# (.clang-format); a file that differs is named with the lines to change.
set -euo pipefail
cd "$(dirname "$0")/../.."
mapfile -t files < <(git ls-files 'core/*.[ch]pp' 'app/*.[ch]pp' 'bench/*.[ch]pp' 'fuzz/*.[ch]pp')
if ! clang-format-14 --dry-run -Werror "${files[@]}"; then
  echo "10-format: run clang-format-14 -i on the files above (or git clang-format on a change)" >&2
  exit 1
fi
echo "10-format: ${#files[@]} files in the house format"
