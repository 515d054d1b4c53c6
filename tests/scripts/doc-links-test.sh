#!/usr/bin/env bash
# The README and the pages of docs/ link to each other: each relative link must reach a file and,
# where it names one, a heading. A broken link fails; so does a checker that finds no link at all
# or misses one planted broken.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
check="$(dirname "$0")/check_doc_links.py"
source "$(dirname "$0")/expect.sh"

PYTHONDONTWRITEBYTECODE=1 python3 "$check" "$root"

# The checker itself, on a small tree: a good link, a missing file, a missing heading, a link in
# a code span and one in a fenced block (both ignored), a heading named twice.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/docs"
cat >"$work/README.md" <<'PAGE'
# Top
See [a](docs/a.md#the-first-part), [b](docs/b.md), [c](docs/a.md#no-such-part),
[d](docs/a.md#twice-1), [e](#top), `[f](docs/none.md)` and [g](https://example.org/x).
```
[h](docs/none.md)
```
PAGE
cat >"$work/docs/a.md" <<'PAGE'
# A
## The first part
## Twice
## Twice
Back to [the README](../README.md#top) and [nowhere](../NOWHERE.md).
PAGE
set +e
out="$(PYTHONDONTWRITEBYTECODE=1 python3 "$check" "$work")"
status=$?
set -e
echo "$out"
expect "the checker fails a tree with broken links" test "$status" -eq 1
expect "both missing files are found" test "$(grep -c 'no file' <<<"$out")" -eq 2
expect "the missing heading is found, and only it" test "$(grep -c 'no heading' <<<"$out")" -eq 1
expect "the missing heading is named" grep -q 'no heading #no-such-part' <<<"$out"
expect_summary doc-links
