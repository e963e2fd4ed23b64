#!/usr/bin/env bash
# The service record cases of the page; this runs one.
export PYTHONDONTWRITEBYTECODE=1  # no cache files in the source tree
PYTHONPATH="$(dirname "$0")/../lib${PYTHONPATH:+:$PYTHONPATH}"  # bench_harness.py
export PYTHONPATH
exec python3 "$(dirname "$0")/record_test.py" "$@"
