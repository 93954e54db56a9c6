#!/usr/bin/env bash
# Makes the master Wine prefix that every sandboxed run copies: Korean locale, Korean fonts linked
# into the UI fonts, windows that close at once, and nothing that reaches the host's files.
#   make-prefix.sh SANDBOX_DIR        -> SANDBOX_DIR/master (replaced atomically)
# With UNTSAL_FLAVOUR=wow64 or win32 (and UNTSAL_WINE32_DIR, see wine-common.sh) it makes a prefix of
# 64-bit Windows with 32-bit support, or of 32-bit Windows: SANDBOX_DIR/master-FLAVOUR.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/wine-common.sh"

sandbox=$(realpath -m "${1:?usage: make-prefix.sh SANDBOX_DIR}")
mkdir -p "$sandbox"
untsal_ensure_locale "$sandbox" ko_KR.UTF-8

# Run the rest in a PID namespace when we can, so no Wine process survives us.
if [ "${UNTSAL_IN_NS:-}" != 1 ] && untsal_can_fence; then
    UNTSAL_IN_NS=1 exec unshare -p -f --kill-child --mount-proc "$0" "$sandbox"
fi

name=$(untsal_master_name)
new="$sandbox/$name.new"
scratch="$sandbox/$name-scratch"
rm -rf "$new" "$scratch"
mkdir -p "$scratch"
export UNTSAL_LOCALE=ko_KR.UTF-8 # the master is always made under the Korean locale
untsal_wine_env "$sandbox" "$new" "$scratch"

echo "make-prefix: creating $sandbox/$name (Korean locale, about 15 s)" >&2
"$UNTSAL_WINE" wineboot -i >/dev/null 2>&1 || true
"$UNTSAL_WINESERVER" -w
# 32-bit support shows as a filled syswow64; without it Wine has not found its 32-bit side.
case "${UNTSAL_FLAVOUR:-win64}" in
wow64) check=syswow64/kernel32.dll ;;
*) check=system32/kernel32.dll ;;
esac
[ -f "$new/drive_c/windows/$check" ] || { echo "make-prefix: wineboot made no windows\\$check" >&2; exit 1; }

# wineboot links Desktop, Documents, ... to the host's home. A removal tool deleting on the desktop
# would then delete in the host's home: replace every link that leaves the prefix by a real folder.
while IFS= read -r link; do
    rm -f "$link"
    mkdir -p "$link"
done < <(find "$new/drive_c" -type l -lname '/*')
# Debian's Wine does not look in its own font folder; without these, caption buttons draw as letters.
cp /usr/share/wine/fonts/* "$new/drive_c/windows/Fonts/"

# REGEDIT4 files are read in the ANSI code page (949).
{
    printf 'REGEDIT4\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="N"\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n"굴림"="NanumGothic"\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]\r\n'
    link='hex(7):4e,61,6e,75,6d,47,6f,74,68,69,63,2e,74,74,66,2c,4e,61,6e,75,6d,47,6f,74,68,69,63,00,00'
    for face in "Tahoma" "MS Sans Serif" "Microsoft Sans Serif" "System" "MS Shell Dlg" "MS Shell Dlg 2"; do
        printf '"%s"=%s\r\n' "$face" "$link"
    done
} | iconv -f UTF-8 -t CP949 >"$new/drive_c/untsal-prefix.reg"
"$UNTSAL_WINE" regedit /S 'C:\untsal-prefix.reg' >/dev/null 2>&1
"$UNTSAL_WINESERVER" -w
rm -f "$new/drive_c/untsal-prefix.reg"
# Folder links for the tests that prove the tree deleter never follows one: Windows code cannot make
# links under Wine, but a Unix symlink to a folder is what it sees as one (folder + reparse point).
# Relative links, so in every copy they point into that copy. tree\link and tree\sub\link lead to
# target, outside tree, which holds the sentinel files.
links="$new/drive_c/untsal-links"
mkdir -p "$links/tree/sub" "$links/target/inner"
echo sentinel >"$links/target/sentinel.txt"
echo sentinel >"$links/target/inner/deep.txt"
echo plain >"$links/tree/plain.txt"
echo plain >"$links/tree/sub/file.txt"
ln -s ../target "$links/tree/link"
ln -s ../../target "$links/tree/sub/link"
# The product's Start-menu folder and install folder as links, for the end-to-end test: top/Programs
# and top/Program Files each hold one link ("테살로", "tsal") whose relative target is right once the
# test has put that folder in place of the real one (the user's Programs folder, C:\Program Files).
# The targets lie outside the profile and hold files that must survive the removal.
top="$links/top"
mkdir -p "$top/Programs" "$top/Program Files" "$top/menu-target/내 문서" "$top/install-target/sub"
echo keep >"$top/menu-target/사용법.txt"
echo keep >"$top/menu-target/내 문서/메모.txt"
echo keep >"$top/install-target/keep.txt"
echo keep >"$top/install-target/sub/deep.txt"
programs=$(cd "$new/drive_c" && echo users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs)
[ -d "$new/drive_c/$programs" ] || { echo "make-prefix: no Start-menu Programs folder" >&2; exit 1; }
up=$(printf '%s\n' "$programs" | awk -F/ '{ for (i = 0; i < NF; i++) printf "../" }')
ln -s "${up}untsal-links/top/menu-target" "$top/Programs/테살로"
ln -s ../untsal-links/top/install-target "$top/Program Files/tsal"
# For the log's tests: a link to someone's file where a log would be made, and a folder link on a
# log's way, both into log\target, which holds the file that must stay as it is.
mkdir -p "$links/log/target"
echo "someone else's file" >"$links/log/target/theirs.txt"
ln -s target/theirs.txt "$links/log/file-link.log"
ln -s target "$links/log/folder-link"
# Z: (the host's /) and the serial ports: only C: stays. Wine adds them back at each start of a
# prefix that has none, so this comes after the last start.
find "$new/dosdevices" -mindepth 1 -maxdepth 1 ! -name 'c:' -exec rm -f {} +
# A pointer to this session's server folder, stale for every copy.
rm -f "$new/wineserver"

rm -rf "${sandbox:?}/$name" "$scratch"
mv "$new" "$sandbox/$name"
untsal_master_version "$here" >"$sandbox/$name/.untsal-master"
echo "make-prefix: done" >&2
