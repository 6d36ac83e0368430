#!/bin/sh
# Fails unless the plug-in's dynamic symbol table defines nothing but entry
# points (Allocate, Wrap, Encode, Decode, LoadMeta), and at least Allocate and
# Wrap. Usage: exports_check.sh path/to/libtessel.so [nm]
set -eu
lib=$1
nm=${2:-nm}

symbols=$("$nm" -D --defined-only "$lib" | awk 'NF >= 3 { print $3 }')
status=0
for s in $symbols; do
  case $s in
    Allocate|Wrap|Encode|Decode|LoadMeta) ;;
    *) echo "unexpected exported symbol: $s"; status=1 ;;
  esac
done
for s in Allocate Wrap; do
  if ! printf '%s\n' $symbols | grep -qx "$s"; then
    echo "missing entry point: $s"
    status=1
  fi
done
exit $status
