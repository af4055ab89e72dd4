#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the benchmarks and the
# fuzzers need. Runs apt-get update once and installs only what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  libuv1-dev libssl-dev libsqlite3-dev zlib1g-dev libdeflate-dev libminizip-dev
  libjansson-dev libexpat1-dev libhttp-parser-dev
  libflatbuffers-dev flatbuffers-compiler
  googletest libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev
  openssl gzip zip unzip
  libboost-dev
  liblmdb-dev libc-ares-dev
  libzmq3-dev
  microsocks tinyproxy-bin
  ca-certificates nginx libcurl4-openssl-dev
  prosody lua-unbound ejabberd libstrophe-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
