#!/usr/bin/env bash
# The browser test runs on the Python that has Selenium (KT7_BROWSER_PYTHON).
exec "${KT7_BROWSER_PYTHON:-python3}" "$(dirname "$0")/browser_test.py" "$@"
