#!/usr/bin/env bash
# The API cases are Python (JSON and HTTP with any header); this runs one.
export PYTHONDONTWRITEBYTECODE=1  # no cache files in the source tree
PYTHONPATH="$(dirname "$0")/../lib${PYTHONPATH:+:$PYTHONPATH}"  # bench_harness.py
export PYTHONPATH
exec python3 "$(dirname "$0")/api_test.py" "$@"
