#!/usr/bin/env bash
# Builds the shipped program and writes what is released into build/release/:
#   untsal-VERSION.zip   untsal.exe with a read-me for users (Korean and English)
#   untsal.exe           the same file, on its own
#   SHA256SUMS           the SHA-256 of both (check with: sha256sum -c SHA256SUMS)
# The zip is the same bytes for the same commit, under any umask: its entries carry the commit's time
# (or SOURCE_DATE_EPOCH, when set) and fixed modes.
#   release.sh [--out DIR]   another folder than build/release (tools/check-reproducible.sh)
set -euo pipefail
out=build/release
if [ "${1:-}" = --out ]; then
    out=$(realpath -m "${2:?usage: release.sh [--out DIR]}")
fi
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/deps.sh
cmake --workflow --preset windows-x86
version=$(sed -n 's/^project(untsal VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
when=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 315532800)}

rm -rf "$out/zip"
rm -f "$out/untsal.exe" "$out/SHA256SUMS" "$out"/untsal-*.zip
mkdir -p "$out/zip"
cp build/x86/bin/untsal.exe "$out/untsal.exe"
cp build/x86/bin/untsal.exe "$out/zip/untsal.exe"
sum=$(sha256sum "$out/untsal.exe" | cut -d' ' -f1)

# UTF-8 with a byte-order mark and CRLF lines: Notepad shows the Korean whatever the code page.
{
    printf '\xef\xbb\xbf'
    sed "s/@VERSION@/$version/; s/@SHA256@/$sum/" <<'TEXT'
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
  사용자의 파일이면 아무것도 제거하지 않습니다(1603).
- /ALLUSERS: 이 컴퓨터의 모든 사용자 프로필에서 바로 가기, 시작 메뉴 폴더, 인증 게시자를
  제거합니다.
- /NORESTART: 받아들이고 아무것도 하지 않습니다(다시 시작은 하지 않음).
- /?: 사용법을 보여 줍니다.
종료 코드: 0 모두 제거됨, 3010 다시 시작하면 제거 완료(다시 시작은 하지 않음), 1603 일부 남음
또는 실패, 1618 이미 실행 중(나중에 다시 시도), 87 알 수 없는 스위치(아무것도 제거하지 않음).

파일 확인: untsal.exe의 SHA-256은 다음과 같아야 합니다.
  @SHA256@
명령 프롬프트에서:  certutil -hashfile untsal.exe SHA256
PowerShell에서:     Get-FileHash untsal.exe -Algorithm SHA256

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
  C:\Temp or a new folder under ProgramData. If it cannot be made, or is a link, a folder or
  another user's file, nothing is removed (1603).
- /ALLUSERS: the shortcut, Start-menu folder and certified publisher of every user profile.
- /NORESTART: taken, and does nothing (the program never restarts Windows).
- /?: shows the usage.
Exit codes: 0 everything removed, 3010 complete after a restart (the program never restarts
Windows), 1603 something remains or failed, 1618 already running (try again later), 87 a switch
not understood (nothing removed).

Checking the file: the SHA-256 of untsal.exe must be
  @SHA256@
In a command prompt:  certutil -hashfile untsal.exe SHA256
In PowerShell:        Get-FileHash untsal.exe -Algorithm SHA256
TEXT
} | sed 's/$/\r/' >"$out/zip/README.txt"

# zip stores each file's mode and time: both fixed, or the umask and the clock would be in the zip.
chmod 0644 "$out/zip/untsal.exe" "$out/zip/README.txt"
touch -d "@$when" "$out/zip/untsal.exe" "$out/zip/README.txt"
zip_name="untsal-$version.zip"
(cd "$out/zip" && TZ=UTC zip -q -X -D "../$zip_name" untsal.exe README.txt)
rm -rf "$out/zip"
(cd "$out" && sha256sum untsal.exe "$zip_name" >SHA256SUMS)
echo "release: $out/$zip_name"
cat "$out/SHA256SUMS"
