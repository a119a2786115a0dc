#!/usr/bin/env bash
# Every commit subject since the one named below is at most 72 characters
# and ends without a full stop (CONTRIBUTING.md, "Commits"); older ones are
# left as they were. A shallow clone checks what it has.
set -euo pipefail
cd "$(dirname "$0")/../.."

since=b950553
if ! git rev-parse --quiet --verify "$since^{commit}" >/dev/null; then
  echo "::: $since is not in this clone; checking the last 50 commits"
  range=(-50 HEAD)
else
  range=("$since..HEAD")
fi
bad=0
while IFS= read -r line; do
  subject=${line#* }
  if [ "${#subject}" -gt 72 ] || [[ $subject == *. ]]; then
    echo "commit ${line%% *}: subject of ${#subject} characters${subject:+: $subject}" >&2
    bad=1
  fi
done < <(git log --format='%h %s' "${range[@]}")
[ "$bad" -eq 0 ] && echo "every commit subject since $since is at most 72 characters"
exit "$bad"
