#!/usr/bin/env bash
# InOwnNetwork.sh PROGRAM ARGS...: runs a test program in a network namespace of its own, its
# loopback up, so an address built into the programs is free whatever else on the machine
# listens there (the operator's own site, another test). Where the system allows no namespace
# the program runs as it is, beside everything else.
if unshare -rn true 2>/dev/null; then
  exec unshare -rn bash -c 'ip link set lo up && exec "$@"' bash "$@"
fi
exec "$@"
