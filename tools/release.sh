#!/usr/bin/env bash
# Builds the shipped program and writes what is released into build/release/:
#   untsal-VERSION.zip   untsal.exe with a read-me for users (Korean and English)
#   untsal.exe           the same file, on its own
#   untsal.exe.sig       its Authenticode signature on its own (PKCS#7, PEM), when the release is signed
#   SHA256SUMS           the SHA-256 of every other file (check with: sha256sum -c SHA256SUMS)
# The zip is the same bytes for the same commit, under any umask: its entries carry the commit's time
# (or SOURCE_DATE_EPOCH, when set) and fixed modes. The build itself, build/x86/bin/untsal.exe, stays
# unsigned: every build of the commit gives its bytes, and a signed untsal.exe is exactly that file with
# a signature added (osslsigncode remove-signature gives it back).
#   release.sh [--out DIR]           unsigned; DIR in place of build/release (tools/check-reproducible.sh)
#   release.sh --sign [--out DIR]    signed with SHA-256 by the PKCS#12 file UNTSAL_SIGN_PFX, whose
#                                    password is in the file UNTSAL_SIGN_PASS_FILE; with an RFC 3161
#                                    timestamp from the server UNTSAL_SIGN_TSA when set, otherwise at
#                                    the commit's time (or SOURCE_DATE_EPOCH), so that the same inputs
#                                    give the same bytes
#   release.sh --attach FILE.sig [--out DIR]
#                                    a release's stored signature put on this build: the same release
#                                    again, byte for byte
# A signature must verify against the build (its certificate chain, and its timestamp's, against the
# CA certificates in the PEM file UNTSAL_SIGN_CA when set, otherwise against osslsigncode's default CA
# bundle), or the command fails and writes nothing of the release.
# A signed release is pinned to its signer: the SHA-256 of the signing certificate (its DER form, in
# hex) in UNTSAL_SIGN_CERT_SHA256, or else in tools/release-signer.sha256 (its first line that is no
# comment) once the project has its certificate; UNTSAL_SIGN_CERT_SHA256=none for no pin at all. With a pin, --sign and --attach take only a signature by that very certificate (a CA
# issues certificates to many, and verifying says only that the CA issued this one); without one, any
# certificate the CA trusts, and the command says so. --sign takes only a committed tree: the release
# says which commit it is, and its signing time is that commit's.
set -euo pipefail
# A command that fails outside the checks below names itself, rather than ending the release unsaid.
trap 'echo "release: failed (exit $?) at line $LINENO: $BASH_COMMAND" >&2' ERR
usage="usage: release.sh [--sign | --attach FILE.sig] [--out DIR]"
fail() {
    echo "release: $*" >&2
    exit 1
}
out=build/release
mode=unsigned
while [ $# -gt 0 ]; do
    case $1 in
    --out) out=$(realpath -m "${2:?$usage}") && shift 2 ;;
    --sign | --attach)
        [ "$mode" = unsigned ] || fail "--sign and --attach: one of them"
        mode=${1#--}
        shift
        if [ "$mode" = attach ]; then
            [ -f "${1:-}" ] || fail "--attach needs a signature file ($usage)"
            stored_signature=$(realpath "$1")
            shift
        fi
        ;;
    *) echo "$usage" >&2 && exit 2 ;;
    esac
done
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
if [ "$mode" = sign ]; then
    # What is signed is the commit: a change not in it would be signed under its name and time.
    # (A copy of the sources inside another repository's folder would report that one's changes.)
    [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$root" ] && changes=$(git -C "$root" status --porcelain) ||
        fail "--sign needs the sources' git history, to tell that they are committed: nothing signed"
    [ -z "$changes" ] || fail "--sign takes only a committed tree; uncommitted changes: $(echo "$changes" |
        head -5 | tr '\n' ' ')(commit or stash them): nothing signed"
    [ -f "${UNTSAL_SIGN_PFX:-}" ] || fail "--sign needs UNTSAL_SIGN_PFX, the certificate and key (PKCS#12)"
    [ -f "${UNTSAL_SIGN_PASS_FILE:-}" ] ||
        fail "--sign needs UNTSAL_SIGN_PASS_FILE, a file with the certificate's password"
    certificate=$(realpath "$UNTSAL_SIGN_PFX")
    password_file=$(realpath "$UNTSAL_SIGN_PASS_FILE")
fi
ca_args=()
if [ -n "${UNTSAL_SIGN_CA:-}" ]; then
    [ -f "$UNTSAL_SIGN_CA" ] || fail "UNTSAL_SIGN_CA names no file: $UNTSAL_SIGN_CA"
    ca=$(realpath "$UNTSAL_SIGN_CA")
    ca_args=(-CAfile "$ca" -TSA-CAfile "$ca")
fi
cd "$root"

# The pin: the variable's, else the repository's; hex in any case, with or without colons between
# the bytes (as openssl x509 -fingerprint writes it). "none" releases without one, whatever the
# repository holds (tools/check-signing.sh signs with certificates of its own).
pin=${UNTSAL_SIGN_CERT_SHA256:-}
[ -n "$pin" ] || [ ! -f tools/release-signer.sha256 ] || pin=$(sed -n '/^[^#]/{p;q}' tools/release-signer.sha256)
[ "$pin" != none ] || pin=
pin=$(echo "$pin" | tr -d ': \r' | tr A-F a-f)
[ -z "$pin" ] || [[ $pin =~ ^[0-9a-f]{64}$ ]] ||
    fail "the signer's pin is no SHA-256 in hex (UNTSAL_SIGN_CERT_SHA256 or tools/release-signer.sha256): $pin"

tools/deps.sh
cmake --workflow --preset windows-x86
build=build/x86/bin/untsal.exe
version=$(sed -n 's/^project(untsal VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
when=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 315532800)}

# The release is made beside its folder and moved there only once it is whole and its signature
# verified: a failure leaves no part of it.
mkdir -p "$(dirname "$out")"
stage=$(mktemp -d "$out.new.XXXXXX")
trap 'rm -rf "$stage"' EXIT
log=$stage/osslsigncode.log
osslsigncode_or_fail() {
    local why=$1
    shift
    osslsigncode "$@" >"$log" 2>&1 || { cat "$log" >&2 && fail "$why"; }
}
# Revocation is for Windows to check where the file runs. Here it would make the release, and every
# rebuild of it, depend on reaching the CA's CRL server: osslsigncode 2.9 fetches CRLs unless told not
# to (2.5 never does, and knows no such option).
verify_args=("${ca_args[@]}")
[[ $(osslsigncode -h 2>&1 || true) != *-ignore-crl* ]] || verify_args+=(-ignore-crl)
# osslsigncode checks the signature while attaching it too, but against CRLs it fetches, and writes the
# file whatever it found: the verification below decides.
attach_signature() { # SIGNATURE OUT
    osslsigncode attach-signature "${ca_args[@]}" -sigin "$1" -in "$build" -out "$2" >"$log" 2>&1 || true
    [ -f "$2" ] || { cat "$log" >&2 && fail "the signature $1 cannot be put on $build"; }
}

case $mode in
unsigned) cp "$build" "$stage/untsal.exe" ;;
sign)
    # The password goes by file, never on a command line, where any user of the machine sees it (ps).
    # No description (-n): osslsigncode stores it as ASCII, which cannot carry the Korean name.
    sign_args=(-pkcs12 "$certificate" -readpass "$password_file" -h sha256)
    if [ -n "${UNTSAL_SIGN_TSA:-}" ]; then
        sign_args+=(-ts "$UNTSAL_SIGN_TSA")
    else
        # Without a timestamp the signing time is the one thing that would differ from run to run: with
        # an RSA key the signature itself (PKCS#1 v1.5) has nothing random in it. An ECDSA signature
        # is random; then only --attach gives the release again.
        sign_args+=(-time "$when")
    fi
    osslsigncode_or_fail "signing failed" sign "${sign_args[@]}" -in "$build" -out "$stage/untsal.exe"
    ;;
attach) attach_signature "$stored_signature" "$stage/untsal.exe" ;;
esac
# The SHA-256 (hex) of the certificate that made the signature (PKCS#7, PEM) in $1: the one of the
# signature's certificates that its signer names by issuer and serial number, read from the DER
# itself, not from a tool's text.
signer_sha256() {
    python3 - "$1" <<'PYTHON'
import base64, hashlib, sys

def element(data, at):  # (tag, start of contents, end) of the DER element at `at`
    tag, length = data[at], data[at + 1]
    at += 2
    if tag & 0x1F == 0x1F:
        raise ValueError("a high tag number")
    if length & 0x80:
        count = length & 0x7F
        if not 0 < count <= 4:
            raise ValueError("a length of %d bytes" % count)
        length, at = int.from_bytes(data[at:at + count], "big"), at + count
    if at + length > len(data):
        raise ValueError("an element beyond the end")
    return tag, at, at + length

def children(data, start, end):  # [(tag, start of the element, start of contents, end)]
    found = []
    while start < end:
        tag, contents, stop = element(data, start)
        found.append((tag, start, contents, stop))
        start = stop
    return found

try:
    lines = open(sys.argv[1]).read().splitlines()
    data = base64.b64decode("".join(line for line in lines if line and not line.startswith("-----")))
    _, start, end = element(data, 0)
    content_type, signed = children(data, start, end)[:2]
    if data[content_type[2]:content_type[3]] != bytes.fromhex("2a864886f70d010702"):
        raise ValueError("not signed data")
    _, start, end = element(data, signed[2])
    parts = children(data, start, end)
    signers = children(data, parts[-1][2], parts[-1][3]) if parts[-1][0] == 0x31 else []
    if len(signers) != 1:
        raise ValueError("%d signers" % len(signers))
    issuer_and_serial = children(data, signers[0][2], signers[0][3])[1]
    if issuer_and_serial[0] != 0x30:
        raise ValueError("a signer named by its key, not by issuer and serial number")
    issuer, serial = [data[part[1]:part[3]] for part in children(data, issuer_and_serial[2], issuer_and_serial[3])]
    for certificates in (part for part in parts if part[0] == 0xA0):
        for certificate in children(data, certificates[2], certificates[3]):
            _, start, end = element(data, certificate[2])
            fields = children(data, start, end)
            if fields[0][0] == 0xA0:  # the version
                fields = fields[1:]
            if data[fields[0][1]:fields[0][3]] == serial and data[fields[2][1]:fields[2][3]] == issuer:
                print(hashlib.sha256(data[certificate[1]:certificate[3]]).hexdigest())
                sys.exit(0)
    raise ValueError("the signer's certificate is not in the signature")
except (ValueError, IndexError) as error:
    sys.exit("the signature cannot be read: %s" % error)
PYTHON
}

if [ "$mode" != unsigned ]; then
    # PEM: osslsigncode 2.5 (Debian 12) and 2.9 (Debian 13) write and read it alike; in DER, 2.5 keeps
    # the header of the file's certificate table, which 2.9 neither writes nor reads.
    osslsigncode_or_fail "the signature cannot be taken off the signed file" \
        extract-signature -pem -in "$stage/untsal.exe" -out "$stage/untsal.exe.sig"
    osslsigncode_or_fail "the signature does not verify against this build: no release written" \
        verify "${verify_args[@]}" -in "$stage/untsal.exe"
    signer=$(signer_sha256 "$stage/untsal.exe.sig") || fail "the signer cannot be told: no release written"
    if [ -z "$pin" ]; then
        echo "release: no signer is pinned (UNTSAL_SIGN_CERT_SHA256, tools/release-signer.sha256): any certificate the CA trusts is taken; this one's SHA-256 is $signer"
    elif [ "$signer" != "$pin" ]; then
        case $mode in
        sign) fail "the certificate of UNTSAL_SIGN_PFX is not the pinned signer (its SHA-256 $signer, pinned $pin): no release written" ;;
        attach) fail "the signature is by another certificate than the pinned signer (its SHA-256 $signer, pinned $pin): no release written" ;;
        esac
    fi
    # What --attach promises, checked on every signed release: the signature alone, put on the build,
    # gives the signed file, and taken off again gives the build.
    osslsigncode_or_fail "the signature cannot be taken off again" \
        remove-signature -in "$stage/untsal.exe" -out "$stage/unsigned.exe"
    cmp -s "$stage/unsigned.exe" "$build" ||
        fail "the signed file without its signature is not $build (the PE checksum or padding differs)"
    attach_signature "$stage/untsal.exe.sig" "$stage/attached.exe"
    cmp -s "$stage/attached.exe" "$stage/untsal.exe" ||
        fail "the detached signature put on $build does not give the signed file"
    rm "$stage/unsigned.exe" "$stage/attached.exe"
fi
rm -f "$log"

# The PE image hash of Authenticode (SHA-256): the file without its checksum, its certificate table's
# entry in the data directories and the certificate table itself, in file order (the documented order,
# headers and then sections, as the linker leaves no gap between them). The same for the signed file
# and the build; it is what a hash rule of App Control for Business (WDAC) allows. Each piece is cut
# by head reading the file and tail reading all of head's output: a reader that stops early (tail |
# head) kills the writer with SIGPIPE, which pipefail turns into a failure of the release, now and
# then, with no message.
number_at() { # FILE OFFSET SIZE: the little-endian number of SIZE bytes at OFFSET
    od -An --endian=little "-tu$3" -j "$2" -N "$3" "$1" | tr -d ' '
}
authenticode_sha256() {
    local file=$1 pe optional checksum entry table
    pe=$(number_at "$file" 60 4)
    optional=$((pe + 24))
    checksum=$((optional + 64))
    case $(number_at "$file" "$optional" 2) in
    267) entry=$((optional + 96 + 4 * 8)) ;; # PE32: the fifth data directory, the certificate table
    523) entry=$((optional + 112 + 4 * 8)) ;; # PE32+
    *) fail "$file is not a PE file" ;;
    esac
    table=$(number_at "$file" "$entry" 4)
    [ "$table" != 0 ] || table=$(stat -c %s "$file")
    {
        head -c "$checksum" "$file"
        head -c "$entry" "$file" | tail -c +$((checksum + 4 + 1))
        head -c "$table" "$file" | tail -c +$((entry + 8 + 1))
    } | sha256sum | cut -d' ' -f1 | tr a-f A-F # as signtool and a WDAC policy write it
}

mkdir "$stage/zip"
cp "$stage/untsal.exe" "$stage/zip/untsal.exe"
sum=$(sha256sum "$stage/untsal.exe" | cut -d' ' -f1)
image_sum=$(authenticode_sha256 "$stage/untsal.exe")
# Lines marked @SIGNED@ are for a signed release only, @UNSIGNED@ for an unsigned one.
signed=$([ "$mode" = unsigned ] && echo UNSIGNED || echo SIGNED)
unsigned=$([ "$mode" = unsigned ] && echo SIGNED || echo UNSIGNED)

# UTF-8 with a byte-order mark and CRLF lines: Notepad shows the Korean whatever the code page.
{
    printf '\xef\xbb\xbf'
    sed "s/@VERSION@/$version/; s/@SHA256@/$sum/; s/@AUTHENTICODE@/$image_sum/; /^@$unsigned@/d; s/^@$signed@//" <<'TEXT'
untsal @VERSION@ — 테살로 제거 / removal of 테살로
=================================================

[한국어]

untsal.exe는 이 컴퓨터에서 테살로를 제거합니다. 실행 중인 테살로를 종료하고, 바탕 화면의
바로 가기와 시작 메뉴 폴더, 설치 폴더(C:\Program Files\tsal), 레지스트리 값, ActiveX 컨트롤
(zidoveza.ocx)과 그 파일들, 인증 게시자를 차례로 지웁니다.

- 실행하면 관리자 권한을 요청합니다. 허용해야 제거할 수 있습니다.
- 시작 전에 한 번 확인을 묻습니다. 모든 Internet Explorer와 탐색기 창이 닫히므로, 저장할
  것이 있으면 먼저 저장하십시오.
- 설치가 필요 없는 파일 하나입니다. 끝나면 창에 결과가 표시됩니다. 파란 글씨 "테살로 제거가
  정상적으로 완료되었습니다"는 모두 제거되었다는 뜻이고, 파란 글씨 "컴퓨터를 다시 시작하면 테살로
  제거가 완료됩니다"는 사용 중인 파일이 다시 시작할 때 지워진다는 뜻입니다. 빨간 글씨가 나오면
  제거하지 못한 항목이 목록으로 표시됩니다. 창을 닫으면 됩니다.
- 한국어 코드 페이지에서만 제거합니다. Windows 11에서는 시스템 로캘과 관계없이 실행됩니다.
  Windows 10 이하는 프로그램이 요청하는 코드 페이지를 따르지 않으므로, 시스템 로캘이 한국어가
  아니면 한국어 코드 페이지가 필요하다는 창을 띄우고 아무것도 제거하지 않은 채 끝납니다.
  이때는 시스템 로캘을 한국어로 바꾸고(제어판 > 국가 또는 지역 > 관리자 옵션 > 시스템 로캘
  변경 > 한국어(대한민국), 다시 시작) 다시 실행하거나, Windows 11에서 실행하십시오.

여러 컴퓨터에서 무인 제거 (Intune, Configuration Manager, 시작 스크립트, PsExec):
  untsal.exe /S /LOG="C:\Windows\Logs\untsal.log" /ALLUSERS
- /S (/SILENT, /VERYSILENT, /QUIET, /Q): 확인 창도 창도 없이 제거하고 종료 코드를 돌려줍니다.
- /LOG=경로: 제거 기록(UTF-8)을 남깁니다. 드라이브나 공유로 시작하는 전체 경로만 받습니다.
  관리자만 파일을 만들 수 있는 폴더에 두십시오. "icacls 폴더" 명령으로 확인합니다: Users,
  Authenticated Users, Everyone에 F, M, W, WD, AD 권한이 없어야 합니다. C:\Windows\Temp,
  C:\Temp, ProgramData 아래에 새로 만든 폴더는 안 됩니다. 만들 수 없거나 링크, 폴더, 다른
  사용자가 바꿀 수 있는 파일이거나, 권한을 저장하지 않는 드라이브(FAT, exFAT)에 있으면
  아무것도 제거하지 않습니다(1603). 이유는 표준 오류 출력에 한 줄로 나옵니다.
- /ALLUSERS: 이 컴퓨터의 모든 사용자 프로필에서 바로 가기, 시작 메뉴 폴더, 인증 게시자를
  제거합니다.
- /NORESTART: 받아들이고 아무것도 하지 않습니다(다시 시작은 하지 않음).
- /SUPPRESSMSGBOXES: /S와 함께일 때만 받아들이고 아무것도 하지 않습니다.
- /REPORT: 아무것도 바꾸지 않고, 이 컴퓨터에 테살로가 남아 있는지 살펴봅니다. 종료 코드 0은
  아무것도 없음, 1은 무언가 있음입니다(살펴보지 못하면 1603, 1618, 87). 제거 전 확인이나
  헬프 데스크에 씁니다: untsal.exe /S /REPORT /ALLUSERS /LOG="C:\Windows\Logs\untsal-report.log"
- /TIMEOUT=초: 시작부터(창이 있으면 '예'부터) 이 시간(1~86400초, 기본 1800)이 지나면 기다림을
  끝내고 남은 단계를 건너뛰어 1603으로 끝냅니다(사용자에게 묻고 있는 창을 기다렸으면 1618; 기록에
  단계와 기다림).
- /?: 사용법을 보여 줍니다.
종료 코드(창이 있는 실행도 같음): 0 모두 제거됨, 3010 다시 시작하면 제거 완료(다시 시작은
하지 않음), 1602 확인에서 '아니요'(아무것도 제거하지 않음), 1603 일부 남음 또는 실패, 1618 이미
실행 중(아무것도 제거하지 않음, 나중에 다시 시도), 87 알 수 없는 스위치(아무것도 제거하지 않음,
이유는 표준 오류 출력과 기록에). 명령 프롬프트에서는 start "" /wait untsal.exe ..., PowerShell에서는
Start-Process -Wait -PassThru로 실행해야 종료 코드를 받을 수 있습니다.
실행할 때마다 응용 프로그램 이벤트 로그에 원본 untsal의 이벤트가 하나 남습니다(1000 모두 제거됨 ...
1005 실행 거부; 설명 문자열에 종료 코드, 남은 항목 수, 기록 경로, 사용 중인 파일을 쥔 프로그램).
사용 중이라 남은 파일은 기록에 그 파일을 쥔 프로그램(이름, PID, 세션)이 적힙니다.
스마트 앱 컨트롤(Smart App Control)이 켜진 컴퓨터(새로 설치한 Windows 11)에서는 서명된 릴리스만
실행됩니다.

파일 확인: untsal.exe의 SHA-256은 다음과 같아야 합니다.
  @SHA256@
명령 프롬프트에서:  certutil -hashfile untsal.exe SHA256
PowerShell에서:     Get-FileHash untsal.exe -Algorithm SHA256
@SIGNED@서명 확인: untsal.exe에는 Authenticode 서명(SHA-256)이 있습니다. PowerShell에서
@SIGNED@  Get-AuthenticodeSignature .\untsal.exe | Format-List Status, SignerCertificate, TimeStamperCertificate
@SIGNED@Status가 Valid이고 SignerCertificate의 Subject가 이 파일을 받은 게시자여야 합니다.
@SIGNED@Windows SDK의 signtool로는:  signtool verify /pa /v untsal.exe
@UNSIGNED@이 파일에는 서명이 없어, 관리자 권한을 요청할 때 게시자가 "알 수 없음"으로 표시됩니다.
App Control for Business(WDAC)의 해시 규칙에 쓰는 untsal.exe의 Authenticode SHA-256:
  @AUTHENTICODE@

[English]

untsal.exe removes 테살로 from this computer. It ends the running 테살로 program and deletes,
in turn, the desktop shortcut and the Start-menu folder, the install folder
(C:\Program Files\tsal), the registry values, the ActiveX control (zidoveza.ocx) with its files,
and the certified publisher.

- It asks for administrator rights when started; allow them, or nothing can be removed.
- It asks once for confirmation before it starts: every Internet Explorer and Explorer window
  will be closed, so save your work first.
- It is one file and needs no installation. When it is done, the window shows the result: blue
  "테살로 제거가 정상적으로 완료되었습니다" means everything is gone; blue "컴퓨터를 다시 시작하면
  테살로 제거가 완료됩니다" means files in use go when the computer restarts; red text comes with a
  list of what could not be removed. Close the window.
- It removes only in the Korean code page. On Windows 11 it runs under any system locale. Windows
  10 and older do not grant the code page a program asks for: there, unless the system locale is
  Korean, it shows a box saying that it needs the Korean code page, removes nothing and ends. Set
  the system locale to Korean (Control Panel > Region > Administrative > Change system locale >
  Korean (Korea), then restart) and run it again, or run it on Windows 11.

Unattended removal on many computers (Intune, Configuration Manager, a start-up script, PsExec):
  untsal.exe /S /LOG="C:\Windows\Logs\untsal.log" /ALLUSERS
- /S (/SILENT, /VERYSILENT, /QUIET, /Q): no confirmation, no window; ends with an exit code.
- /LOG=path: a log of the removal (UTF-8). A whole path from a drive or a share only. Put it in a
  folder where only administrators can make files (check with: icacls FOLDER; Users,
  Authenticated Users and Everyone must hold no F, M, W, WD or AD). Never C:\Windows\Temp,
  C:\Temp or a new folder under ProgramData. If it cannot be made, or is a link, a folder, a file
  others may change, or on a drive that keeps no permissions (FAT, exFAT), nothing is removed
  (1603); the reason is one line on standard error.
- /ALLUSERS: the shortcut, Start-menu folder and certified publisher of every user profile.
- /NORESTART: taken, and does nothing (the program never restarts Windows).
- /SUPPRESSMSGBOXES: taken beside /S only, and does nothing there.
- /REPORT: changes nothing; tells whether anything of 테살로 is on this computer: exit code 0
  nothing, 1 something (1603, 1618 or 87 when it could not look). For a check before a removal
  or at a help desk: untsal.exe /S /REPORT /ALLUSERS /LOG="C:\Windows\Logs\untsal-report.log"
- /TIMEOUT=seconds: that long after the start (with the window: after Yes; 1 to 86400, default
  1800) every wait ends, the stages left are skipped, and it ends with 1603 (1618 when it waited on a window asking its user; the
  log names the stage and the wait).
- /?: shows the usage.
Exit codes (with the window too): 0 everything removed, 3010 complete after a restart (the
program never restarts Windows), 1602 No answered to the confirmation (nothing removed), 1603
something remains or failed, 1618 already running (nothing removed; try again later), 87 a switch
not understood (nothing removed; why: on standard error and in the log). At a command prompt run
it as start "" /wait untsal.exe ..., in PowerShell with Start-Process -Wait -PassThru, or its exit
code is lost. Every run leaves one event of source untsal in the Application event log (1000
everything removed ... 1005 refused; its strings give the exit code, the counts, the log's path and
who holds a file in use). A file that stays because it is in use is logged with the program that
holds it (name, PID, session).
Where Smart App Control is on (new Windows 11 installations), only a signed release
runs.

Checking the file: the SHA-256 of untsal.exe must be
  @SHA256@
In a command prompt:  certutil -hashfile untsal.exe SHA256
In PowerShell:        Get-FileHash untsal.exe -Algorithm SHA256
@SIGNED@Checking the signature: untsal.exe carries an Authenticode signature (SHA-256). In PowerShell:
@SIGNED@  Get-AuthenticodeSignature .\untsal.exe | Format-List Status, SignerCertificate, TimeStamperCertificate
@SIGNED@Status must be Valid, and the SignerCertificate's Subject the publisher you got the file from.
@SIGNED@With signtool from the Windows SDK:  signtool verify /pa /v untsal.exe
@UNSIGNED@The file is not signed: when it asks for administrator rights, Windows shows its publisher
@UNSIGNED@as unknown.
The Authenticode SHA-256 of untsal.exe, for a hash rule of App Control for Business (WDAC):
  @AUTHENTICODE@
TEXT
} | sed 's/$/\r/' >"$stage/zip/README.txt"

# zip stores each file's mode and time: both fixed, or the umask and the clock would be in the zip.
chmod 0644 "$stage/zip/untsal.exe" "$stage/zip/README.txt"
touch -d "@$when" "$stage/zip/untsal.exe" "$stage/zip/README.txt"
zip_name="untsal-$version.zip"
(cd "$stage/zip" && TZ=UTC zip -q -X -D "../$zip_name" untsal.exe README.txt)
rm -rf "$stage/zip"
files=(untsal.exe)
[ "$mode" = unsigned ] || files+=(untsal.exe.sig)
files+=("$zip_name")
(cd "$stage" && sha256sum "${files[@]}" >SHA256SUMS)

# The whole folder is put in place by renaming it: a reader sees the old release or the new one, never
# a mixture. A folder that holds anything else than a release is not ours to replace.
if [ -e "$out" ]; then
    others=$(cd "$out" && find . -mindepth 1 -maxdepth 1 ! -name untsal.exe ! -name untsal.exe.sig \
        ! -name SHA256SUMS ! -name 'untsal-*.zip' -printf '%P ')
    [ -z "$others" ] || fail "$out holds more than a release ($others): not replaced"
fi
chmod "$(printf %o $((0777 & ~$(umask))))" "$stage"
old=$out.old.$$
[ ! -e "$out" ] || mv -T "$out" "$old"
mv -T "$stage" "$out" || { [ ! -e "$old" ] || mv -T "$old" "$out"; fail "the release cannot be put in $out"; }
rm -rf "$old"
echo "release: $out/$zip_name ($([ "$mode" = unsigned ] && echo unsigned ||
    echo "signed, the signature verified; without it the file is $build"))"
cat "$out/SHA256SUMS"
