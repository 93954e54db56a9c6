#!/usr/bin/env bash
# Signs releases of build/x86/bin/untsal.exe with a throw-away CA and code-signing certificate, made
# here by openssl and deleted at the end, and checks what a signed release promises:
#   - the signature verifies against that CA and carries the commit's time as its signing time;
#   - the same inputs twice give the same release, byte for byte;
#   - the signed file without its signature is the build, byte for byte;
#   - the stored signature put on the build by --attach gives the same release, byte for byte;
#   - with a timestamp (from a timestamp server of the test's own) the same holds for --attach;
#   - a file changed by one byte does not verify, and --attach with a signature made for such a file
#     (or a timestamp server that cannot be reached) fails and writes no release;
#   - pinned to the first certificate's SHA-256, --sign with a second certificate of the same CA and
#     --attach of its signature fail; unpinned, both work and say that no signer is pinned;
#   - --sign refuses a tree with uncommitted changes; a release replaces its folder whole;
#   - the certificate's password is never on a command line, nor in the output.
# An unsigned release stays the build itself. Each refusal counts only with the message of its
# reason: a release.sh that fails for any other reason fails this check.
#   check-signing.sh   (after cmake --workflow --preset windows-x86; tools/test.sh runs it)
set -euo pipefail
export LC_ALL=C
cd "$(dirname "${BASH_SOURCE[0]}")/.."
version=$(sed -n 's/^project(untsal VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
when=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
build=build/x86/bin/untsal.exe
[ -f "$build" ] || { echo "check-signing: build $build first (cmake --workflow --preset windows-x86)" >&2; exit 2; }

scratch=$(mktemp -d)
timestamp_server=
trap '[ -z "$timestamp_server" ] || kill "$timestamp_server"; rm -rf "$scratch"' EXIT
fail() {
    echo "check-signing: FAILED: $*" >&2
    exit 1
}
ok() { echo "check-signing: $*"; }
files_of() { (cd "$1" && shopt -s nullglob && printf '%s\n' *); }
# The same files with the same bytes in both folders.
same_release() {
    [ "$(files_of "$1")" = "$(files_of "$2")" ] && for f in "$1"/*; do cmp -s "$f" "$2/${f##*/}" || return 1; done
}
# The read-me of a release, as a file: grep -q ends a pipe early, which pipefail takes for a failure.
readme() {
    unzip -p "$1/untsal-$version.zip" README.txt | tr -d '\r' >"$1.readme"
    echo "$1.readme"
}

# --sign takes only a committed tree, and this check must run on a tree with changes too: release.sh
# sees the working tree as it is through a repository of the check's own (GIT_DIR), where it is
# committed at the commit's time. Nothing of the real repository or tree is changed.
export GIT_DIR=$scratch/git GIT_WORK_TREE=$(pwd -P)
{
    git init -q && git add -A &&
        GIT_AUTHOR_DATE="@$when" GIT_COMMITTER_DATE="@$when" git -c user.name=check-signing \
            -c user.email=check-signing@invalid -c commit.gpgsign=false commit -q -m "the working tree as it is"
} >"$scratch/tree.log" 2>&1 || { cat "$scratch/tree.log" >&2 && fail "committing the working tree"; }

# The certificates: a CA, a code-signing certificate it issued, in a password-protected PKCS#12, a
# second one of the same CA for someone else, and a timestamp server's.
cat >"$scratch/openssl.cnf" <<'EOF'
[req]
distinguished_name = name
[name]
[ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[timestamps]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
cat >>"$scratch/openssl.cnf" <<EOF
[tsa]
default_tsa = tsa_config
[tsa_config]
serial = $scratch/tsa.serial
signer_cert = $scratch/tsa.pem
signer_key = $scratch/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
ess_cert_id_alg = sha256
EOF
(
    cd "$scratch"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=untsal test CA" \
        -config openssl.cnf -extensions ca
    openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=untsal test signer" \
        -config openssl.cnf
    openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 2 -out signer.pem \
        -extfile openssl.cnf -extensions signer
    openssl req -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr -subj "/CN=untsal test TSA" -config openssl.cnf
    openssl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -set_serial 3 -days 2 -out tsa.pem \
        -extfile openssl.cnf -extensions timestamps
    echo 01 >tsa.serial
    openssl rand -hex 16 >password
    openssl pkcs12 -export -in signer.pem -inkey signer.key -certfile ca.pem -out signer.pfx -passout file:password
    openssl req -newkey rsa:2048 -nodes -keyout other.key -out other.csr -subj "/CN=untsal test signer" \
        -config openssl.cnf
    openssl x509 -req -in other.csr -CA ca.pem -CAkey ca.key -set_serial 4 -days 2 -out other.pem \
        -extfile openssl.cnf -extensions signer
    openssl pkcs12 -export -in other.pem -inkey other.key -certfile ca.pem -out other.pfx -passout file:password
) >"$scratch/openssl.log" 2>&1 || { cat "$scratch/openssl.log" >&2 && fail "making the certificates"; }
password=$(cat "$scratch/password")

# osslsigncode as release.sh sees it, every command line it is given written down.
real_osslsigncode=$(command -v osslsigncode) || fail "osslsigncode is not installed (tools/deps.sh)"
mkdir "$scratch/bin"
cat >"$scratch/bin/osslsigncode" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$scratch/command-lines"
exec "$real_osslsigncode" "\$@"
EOF
chmod +x "$scratch/bin/osslsigncode"
# release NAME ARGUMENTS...: release.sh into $scratch/NAME, its output in $scratch/NAME.log; signed by
# $pfx (the first certificate unless set), pinned to $pin (unless set, to none, whatever pin the
# repository holds).
release() {
    local name=$1
    shift
    PATH="$scratch/bin:$PATH" UNTSAL_SIGN_PFX="${pfx:-$scratch/signer.pfx}" UNTSAL_SIGN_PASS_FILE="$scratch/password" \
        UNTSAL_SIGN_CA="$scratch/ca.pem" UNTSAL_SIGN_CERT_SHA256="${pin:-none}" tools/release.sh "$@" \
        --out "$scratch/$name" >"$scratch/$name.log" 2>&1
}
# refused NAME REASON ARGUMENTS...: release.sh must fail, saying REASON, and write no release. Failing
# for any other reason is no refusal.
refused() {
    local name=$1 reason=$2
    shift 2
    if release "$name" "$@"; then
        fail "release.sh $* did not refuse ($name)"
    fi
    grep -qF -- "$reason" "$scratch/$name.log" ||
        { cat "$scratch/$name.log" >&2 && fail "release.sh $* failed, but not because \"$reason\" ($name)"; }
    [ ! -e "$scratch/$name" ] || fail "the refused release.sh $* wrote $(files_of "$scratch/$name" | tr '\n' ' ')"
}

# Unsigned: the build itself, as without signing.
release unsigned || { cat "$scratch/unsigned.log" >&2 && fail "the unsigned release"; }
cmp -s "$scratch/unsigned/untsal.exe" "$build" || fail "the unsigned release's untsal.exe is not the build"
[ "$(files_of "$scratch/unsigned")" = "$(printf '%s\n' SHA256SUMS "untsal-$version.zip" untsal.exe)" ] ||
    fail "the unsigned release holds $(files_of "$scratch/unsigned" | tr '\n' ' ')"
ok "an unsigned release is the build itself"

# Signed.
release signed --sign || { cat "$scratch/signed.log" >&2 && fail "release.sh --sign"; }
signed=$scratch/signed
[ "$(files_of "$signed")" = "$(printf '%s\n' SHA256SUMS "untsal-$version.zip" untsal.exe untsal.exe.sig)" ] ||
    fail "the signed release holds $(files_of "$signed" | tr '\n' ' ')"
(cd "$signed" && sha256sum --check --strict --quiet SHA256SUMS) || fail "SHA256SUMS does not match the files"
[ "$(cut -c 67- "$signed/SHA256SUMS" | sort)" = "$(files_of "$signed" | grep -vx SHA256SUMS)" ] ||
    fail "SHA256SUMS does not list every file of the release"
unzip -p "$signed/untsal-$version.zip" untsal.exe | cmp -s - "$signed/untsal.exe" ||
    fail "the zip holds another untsal.exe"

osslsigncode verify -CAfile "$scratch/ca.pem" -in "$signed/untsal.exe" >"$scratch/verify.log" 2>&1 ||
    { cat "$scratch/verify.log" >&2 && fail "the signed file does not verify against the CA"; }
signing_time=$(LC_ALL=C date -u -d "@$when" '+%b %e %H:%M:%S %Y GMT')
grep -qF "Signing time: $signing_time" "$scratch/verify.log" ||
    fail "the signing time is not the commit's ($signing_time): $(grep 'Signing time' "$scratch/verify.log")"
grep -q '^Signature verification: ok' "$scratch/verify.log" || fail "osslsigncode did not say the signature is ok"
if osslsigncode verify -in "$signed/untsal.exe" >/dev/null 2>&1; then
    fail "the signed file verifies against the system's CAs, without the test CA"
fi
ok "signed: verifies against the CA only, signing time $signing_time"

# The read-me's hashes: the file's, and the Authenticode image hash as osslsigncode computes it.
image_sum=$(sed -n 's/^Calculated message digest *: *\([0-9A-F]*\).*/\1/p' "$scratch/verify.log")
# An empty hash would match a line of two blanks.
[[ $image_sum =~ ^[0-9A-F]{64}$ ]] || fail "osslsigncode gave no Authenticode SHA-256 (\"$image_sum\")"
grep -qx "  $image_sum" "$(readme "$signed")" || fail "the read-me does not give the Authenticode SHA-256 $image_sum"
grep -qx "  $(sha256sum "$signed/untsal.exe" | cut -d' ' -f1)" "$(readme "$signed")" ||
    fail "the read-me does not give the signed file's SHA-256"
grep -q 'Get-AuthenticodeSignature' "$(readme "$signed")" || fail "the read-me does not say how to check the signature"
grep -qx "  $image_sum" "$(readme "$scratch/unsigned")" || fail "the unsigned read-me gives another Authenticode SHA-256"
ok "the read-me gives the Authenticode SHA-256 $image_sum, the same as unsigned"

osslsigncode remove-signature -in "$signed/untsal.exe" -out "$scratch/removed.exe" >/dev/null 2>&1 ||
    fail "osslsigncode remove-signature"
cmp "$scratch/removed.exe" "$build" || fail "the signed file without its signature is not the build"
ok "without its signature the signed file is the build"

release again --sign || { cat "$scratch/again.log" >&2 && fail "release.sh --sign, a second time"; }
same_release "$signed" "$scratch/again" || fail "signing twice gave two different releases"
ok "signing twice gives the same release ($(sha256sum "$signed/untsal.exe" | cut -d' ' -f1))"

release attached --attach "$signed/untsal.exe.sig" ||
    { cat "$scratch/attached.log" >&2 && fail "release.sh --attach"; }
same_release "$signed" "$scratch/attached" || fail "--attach gave another release than --sign"
ok "the stored signature put on the build gives the same release"

# Pinned to its signer. Unpinned, a certificate the same CA issued to someone else signs and attaches
# as the first does, and each says that no signer is pinned.
for log in signed attached; do
    grep -q '^release: no signer is pinned' "$scratch/$log.log" || fail "release.sh did not say that no signer is pinned ($log)"
done
pfx=$scratch/other.pfx release other --sign || { cat "$scratch/other.log" >&2 && fail "release.sh --sign, unpinned, by the second certificate"; }
grep -q '^release: no signer is pinned' "$scratch/other.log" || fail "release.sh did not say that no signer is pinned (other)"
first=$(openssl x509 -in "$scratch/signer.pem" -outform DER | sha256sum | cut -d' ' -f1)
second=$(openssl x509 -in "$scratch/other.pem" -outform DER | sha256sum | cut -d' ' -f1)
[ "$first" != "$second" ] || fail "the two certificates are one"
# The pin as openssl x509 -fingerprint writes it: capitals, colons between the bytes.
pin=$(echo "$first" | tr a-f A-F | sed 's/../&:/g; s/:$//') release pinned --sign ||
    { cat "$scratch/pinned.log" >&2 && fail "release.sh --sign, pinned to its own certificate"; }
same_release "$signed" "$scratch/pinned" || fail "a pinned release differs from an unpinned one"
! grep -q 'no signer is pinned' "$scratch/pinned.log" || fail "a pinned release says that no signer is pinned"
pin=$first release pinned-attached --attach "$signed/untsal.exe.sig" ||
    { cat "$scratch/pinned-attached.log" >&2 && fail "release.sh --attach, pinned to the signature's certificate"; }
same_release "$signed" "$scratch/pinned-attached" || fail "a pinned --attach gave another release"
pin=$first pfx=$scratch/other.pfx refused pinned-other "is not the pinned signer (its SHA-256 $second" --sign
pin=$first refused pinned-other-attached "is by another certificate than the pinned signer (its SHA-256 $second" \
    --attach "$scratch/other/untsal.exe.sig"
pin=$second refused pinned-to-other "is by another certificate than the pinned signer (its SHA-256 $first" \
    --attach "$signed/untsal.exe.sig"
ok "pinned to a certificate, a second one of the same CA neither signs nor attaches; unpinned, both do, and say so"

# Only a committed tree is signed: here the check's repository forgets that README.md is committed.
git rm -q --cached README.md
refused uncommitted "takes only a committed tree; uncommitted changes: D  README.md ?? README.md" --sign
git reset -q
ok "--sign refuses a tree with uncommitted changes"

# A release replaces its folder whole, by renaming: a new folder (another inode) with only its own
# files, even where a signed release lay; a folder holding anything else is left alone.
before=$(stat -c %i "$scratch/again")
release again || { cat "$scratch/again.log" >&2 && fail "an unsigned release over a signed one"; }
[ "$(stat -c %i "$scratch/again")" != "$before" ] || fail "the release was written into its old folder"
same_release "$scratch/unsigned" "$scratch/again" || fail "an unsigned release over a signed one kept some of it"
mkdir "$scratch/mine" && echo "mine" >"$scratch/mine/notes.txt"
if release mine; then
    fail "a release replaced a folder holding someone's file"
fi
grep -qF "holds more than a release (notes.txt )" "$scratch/mine.log" || { cat "$scratch/mine.log" >&2 && fail "a release into a folder holding someone's file failed for another reason"; }
[ "$(files_of "$scratch/mine")" = notes.txt ] || fail "a refused release changed the folder it was refused"
ok "a release replaces its folder whole, and never one holding something else"

# A timestamp server on this machine: RFC 3161 replies made by openssl ts, over HTTP.
cat >"$scratch/timestamp-server.py" <<'EOF'
import http.server, os, subprocess, sys

folder, config = sys.argv[1], sys.argv[2]


class TimestampServer(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query, reply = os.path.join(folder, "query.tsq"), os.path.join(folder, "reply.tsr")
        with open(query, "wb") as f:
            f.write(self.rfile.read(int(self.headers["Content-Length"])))
        subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", query, "-out", reply],
                       check=True, capture_output=True)
        with open(reply, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), TimestampServer)
with open(os.path.join(folder, "port"), "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
EOF
mkdir "$scratch/timestamps"
python3 "$scratch/timestamp-server.py" "$scratch/timestamps" "$scratch/openssl.cnf" 2>"$scratch/timestamp-server.log" &
timestamp_server=$!
for _ in $(seq 50); do
    [ -s "$scratch/timestamps/port" ] && break
    sleep 0.1
done
[ -s "$scratch/timestamps/port" ] || { cat "$scratch/timestamp-server.log" >&2 && fail "starting the timestamp server"; }
timestamps=http://127.0.0.1:$(cat "$scratch/timestamps/port")
UNTSAL_SIGN_TSA=$timestamps release stamped --sign ||
    { cat "$scratch/stamped.log" >&2 && fail "release.sh --sign with a timestamp"; }
osslsigncode verify -CAfile "$scratch/ca.pem" -TSA-CAfile "$scratch/ca.pem" -in "$scratch/stamped/untsal.exe" \
    >"$scratch/stamped-verify.log" 2>&1 ||
    { cat "$scratch/stamped-verify.log" >&2 && fail "the timestamped file does not verify"; }
grep -q '^Timestamp Server Signature verification: ok' "$scratch/stamped-verify.log" ||
    fail "the signed file has no timestamp that verifies"
osslsigncode remove-signature -in "$scratch/stamped/untsal.exe" -out "$scratch/stamped-removed.exe" >/dev/null 2>&1 ||
    fail "osslsigncode remove-signature of the timestamped file"
cmp -s "$scratch/stamped-removed.exe" "$build" || fail "the timestamped file without its signature is not the build"
release restamped --attach "$scratch/stamped/untsal.exe.sig" ||
    { cat "$scratch/restamped.log" >&2 && fail "release.sh --attach of a timestamped signature"; }
same_release "$scratch/stamped" "$scratch/restamped" || fail "--attach of a timestamped signature gave another release"
kill "$timestamp_server"
timestamp_server=
stamped_at=$(sed -n '/^[[:space:]]*Timestamp time: /{s///p;q}' "$scratch/stamped-verify.log")
ok "timestamped${stamped_at:+ at $stamped_at}, the timestamp verified; --attach gives the same release"

# One byte changed in the middle of the file, in its code or data: the signature no longer fits.
change_one_byte() { # IN OUT
    local middle=$(($(stat -c %s "$1") / 2)) byte
    byte=$(od -An -tu1 -j "$middle" -N 1 "$1" | tr -d ' ')
    cp "$1" "$2"
    printf '%b' "\\$(printf %03o $(((byte + 1) % 256)))" | dd of="$2" bs=1 seek="$middle" conv=notrunc status=none
    ! cmp -s "$1" "$2"
}
change_one_byte "$signed/untsal.exe" "$scratch/changed-signed.exe"
if osslsigncode verify -CAfile "$scratch/ca.pem" -in "$scratch/changed-signed.exe" >"$scratch/changed.log" 2>&1; then
    fail "a signed file changed by one byte still verifies"
fi
change_one_byte "$build" "$scratch/changed.exe"
{
    osslsigncode sign -pkcs12 "$scratch/signer.pfx" -readpass "$scratch/password" -h sha256 -time "$when" \
        -in "$scratch/changed.exe" -out "$scratch/changed-signed-alone.exe" &&
        osslsigncode extract-signature -pem -in "$scratch/changed-signed-alone.exe" -out "$scratch/changed.sig"
} >"$scratch/changed-sign.log" 2>&1 || { cat "$scratch/changed-sign.log" >&2 && fail "signing the changed file"; }
if release attached --attach "$scratch/changed.sig"; then
    fail "--attach took a signature made for a file changed by one byte"
fi
grep -q 'does not verify against this build' "$scratch/attached.log" || fail "--attach did not say why it refused"
same_release "$signed" "$scratch/attached" || fail "the refused --attach changed the release that was there"
refused refused "the signature does not verify against this build: no release written" --attach "$scratch/changed.sig"
ok "a file changed by one byte does not verify; --attach refuses its signature and writes nothing"

UNTSAL_SIGN_TSA=http://127.0.0.1:9 refused unreachable "release: signing failed" --sign
ok "a timestamp server that cannot be reached stops the release, which is not written"

[ -z "$(find "$scratch" -maxdepth 1 -name '*.new.*')" ] || fail "a release left its unfinished folder behind"
if grep -qF "$password" "$scratch/command-lines" "$scratch"/*.log; then
    fail "the certificate's password was on a command line or in the output"
fi
grep -q -- '-readpass' "$scratch/command-lines" || fail "release.sh did not give osslsigncode the password's file"
ok "the password was on no command line and in no output"
