#!/usr/bin/env bash
# Validates the launcher entry and the software-centre description. desktop-file-validate answers
# success even when it has hints, so any output at all counts as a failure.
set -euo pipefail
desktop_file_validate=$1 appstreamcli=$2 entry=$3 metainfo=$4

status=0
remarks=$("$desktop_file_validate" "$entry" 2>&1) || status=1
if [[ -n $remarks ]]; then
  echo "$remarks"
  status=1
fi
"$appstreamcli" validate --no-net --pedantic "$metainfo" || status=1
exit $status
