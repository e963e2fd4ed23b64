#!/usr/bin/env bash
# The API cases are Python (JSON and HTTP with any header); this runs one.
exec python3 "$(dirname "$0")/api_test.py" "$@"
