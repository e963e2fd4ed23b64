#!/usr/bin/env bash
# The service record cases of the page; this runs one.
export PYTHONDONTWRITEBYTECODE=1  # no cache files in the source tree
exec python3 "$(dirname "$0")/record_test.py" "$@"
