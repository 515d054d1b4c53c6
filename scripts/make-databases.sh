#!/usr/bin/env bash
# Makes the sample databases beside the program: scripts/make-databases.sh BIN_DIR
# (filled in by the database layer; until then there is nothing to make).
set -euo pipefail
exit 0
