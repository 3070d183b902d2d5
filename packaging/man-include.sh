#!/bin/sh
# Writes a help2man include file with the help of each sub-command of PROGRAM, so the man page
# carries every option the program itself documents.  Usage: man-include.sh PROGRAM OUT CMD...
set -eu
program=$1; out=$2; shift 2
{
  if [ "$#" -gt 0 ]; then
    echo '[COMMAND DETAILS]'
    for cmd in "$@"; do
      echo ".SS $cmd"
      echo '.nf'
      # Lines starting with a dot or a quote would read as roff requests.
      "$program" "$cmd" --help | sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
      echo '.fi'
    done
  fi
} > "$out"
