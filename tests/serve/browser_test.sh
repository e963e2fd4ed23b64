#!/usr/bin/env bash
# The browser test runs on the Python that has Selenium (KT7_BROWSER_PYTHON).
export PYTHONDONTWRITEBYTECODE=1  # no cache files in the source tree
PYTHONPATH="$(dirname "$0")/../lib${PYTHONPATH:+:$PYTHONPATH}"  # bench_harness.py
export PYTHONPATH
exec "${KT7_BROWSER_PYTHON:-python3}" "$(dirname "$0")/browser_test.py" "$@"
