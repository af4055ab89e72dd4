#!/usr/bin/env bash
# Writes the test certificates into the directory given (build/test-certs/),
# unless a whole set is there already: one CA and the leaf certificates the
# TLS tests and the servers they start use, each with its .key. The set is
# made in a scratch directory beside the target and renamed into place, so
# two configures never share half a set.
set -euo pipefail

target="${1:?usage: make_test_certs.sh DIR}"
files=(ca localhost dns-only other expired client client-sha1)

complete() {
  local f
  for f in "${files[@]}"; do
    [ -s "$1/$f.pem" ] && [ -s "$1/$f.key" ] || return 1
  done
}

if complete "$target"; then exit 0; fi

parent="$(dirname "$target")"
mkdir -p "$parent"
scratch="$(mktemp -d "$parent/.test-certs.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null; }

# The test CA.
key ca
openssl req -x509 -new -key ca.key -sha256 -days 3650 -subj "/CN=hbtest CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" -out ca.pem

# leaf NAME SUBJECT_CN SAN USAGE DIGEST
leaf() {
  key "$1"
  openssl req -new -key "$1.key" -subj "/CN=$2" -out "$1.csr"
  cat > "$1.ext" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=$4
${3:+subjectAltName=$3}
EXT
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" \
    -days 3650 "-$5" -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}

leaf localhost localhost "DNS:localhost,IP:127.0.0.1,IP:::1" serverAuth sha256
leaf dns-only localhost "DNS:localhost" serverAuth sha256
leaf other other.test "DNS:other.test" serverAuth sha256
leaf client "hbtest client" "" clientAuth sha256
leaf client-sha1 "hbtest client sha1" "" clientAuth sha1

# As localhost, but valid only in the past: openssl ca sets both dates.
key expired
openssl req -new -key expired.key -subj "/CN=localhost" -out expired.csr
mkdir -p ca-db
: > ca-db/index.txt
openssl rand -hex 8 > ca-db/serial
cat > ca.cnf <<CNF
[ca]
default_ca = test_ca
[test_ca]
dir = ./ca-db
database = \$dir/index.txt
serial = \$dir/serial
new_certs_dir = \$dir
certificate = ca.pem
private_key = ca.key
default_md = sha256
policy = anything
unique_subject = no
[anything]
commonName = supplied
[leaf]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1,IP:::1
CNF
openssl ca -batch -config ca.cnf -extensions leaf -notext -startdate 20200101000000Z \
  -enddate 20210101000000Z -in expired.csr -out expired.pem 2>/dev/null

rm -rf ca-db ./*.csr ./*.ext ca.cnf
chmod 600 ./*.key
trap - EXIT
cd /
if ! mv -T "$scratch" "$target" 2>/dev/null; then
  # Another configure got there first, or an old incomplete set is in the way.
  if complete "$target"; then
    rm -rf "$scratch"
    exit 0
  fi
  stale="$(mktemp -d "$parent/.test-certs-stale.XXXXXX")"
  mv -T "$target" "$stale/old" 2>/dev/null || true
  if ! mv -T "$scratch" "$target" 2>/dev/null && ! complete "$target"; then
    rm -rf "$scratch" "$stale"
    echo "make_test_certs.sh: could not place the set in $target" >&2
    exit 1
  fi
  rm -rf "$scratch" "$stale"
fi
