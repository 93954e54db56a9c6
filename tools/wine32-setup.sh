#!/usr/bin/env bash
# Sets up 32-bit Wine for the tests of the shipped 32-bit program, privately, in a folder of the
# build tree: Debian's own i386 Wine packages (the host's wine64 version exactly: its wineserver
# serves the 32-bit clients), fetched with apt under a private configuration and unpacked there.
# Nothing is installed system-wide. Cached: a second call costs a fraction of a second.
#
#   wine32-setup.sh DIR        -> DIR/root (i386 Wine), DIR/wow64 (64-bit Wine that finds it),
#                                 DIR/qemu (only when needed), DIR/route
#
# DIR/route names how 32-bit Linux programs run here, found out by trying, and on its second line
# why when there is no route:
#   direct   the kernel runs them itself
#   qemu     under qemu-i386 user-mode emulation (qemu 10 from the release's backports: Debian 12's
#            own qemu 7.2 breaks Wine's page-fault handling, "Got unexpected trap -1" in a loop)
#   none     the caller asked for no route (UNTSAL_W32_ROUTE=none); the 32-bit tests report
#            themselves skipped
#   failed   the set-up found no route; the 32-bit tests fail, saying why. Exit status 1.
# UNTSAL_W32_ROUTE=direct or qemu takes that route only (qemu: the emulation even on a kernel that
# would run them directly, to measure that route); UNTSAL_W32_ROUTE=none takes none.
# The test command runs this once, before the tests; the tests only read DIR/route.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/wine-common.sh"

w32=$(realpath -m "${1:?usage: wine32-setup.sh DIR}")
root="$w32/root"
apt_dir="$w32/apt"
mkdir -p "$w32"
exec 8>"$w32/lock"
flock 8

# Wine itself plus the libraries winex11 and the GDI load at run time.
packages=(wine32 libwine libxrender1 libxrandr2 libxi6 libxcursor1 libxfixes3 libxinerama1 libxcomposite1
    libxxf86vm1 libgnutls30)

say() { echo "wine32-setup: $*" >&2; }

route_is() { # $1 = route, $2 = why (for none and failed)
    printf '%s\n%s\n' "$1" "${2:-}" >"$w32/route.new"
    mv "$w32/route.new" "$w32/route"
    case $1 in
    none) say "no route for 32-bit programs, as asked: $2. The tests of the shipped 32-bit program will be reported as skipped." ;;
    failed)
        say "32-bit Windows programs cannot run here: $2"
        exit 1
        ;;
    *) say "32-bit Windows programs run here by route '$1'" ;;
    esac
    exit 0
}

# A route found by an earlier call must not outlive this one: should this call stop half-way, the
# tests find "failed" instead of a route that may no longer be there.
rm -f "$w32/route"
trap '[ -f "$w32/route" ] || printf "failed\nthe 32-bit set-up stopped half-way (its messages say where)\n" >"$w32/route"' EXIT

# apt with its own state and cache: it downloads, and nothing else of the machine's apt changes.
# $1 = architecture, $2 = a folder of extra sources or "", then apt-get's arguments.
apt_private() {
    local arch=$1 sources=$2 d="$apt_dir/$1"
    shift 2
    mkdir -p "$d/state/lists/partial" "$d/cache/archives/partial"
    touch "$d/state/status"
    {
        echo "APT::Architecture \"$arch\"; APT::Architectures { \"$arch\"; };"
        echo "Dir::State \"$d/state\"; Dir::State::status \"$d/state/status\"; Dir::Cache \"$d/cache\";"
        echo 'APT::Install-Recommends "false"; Acquire::Languages "none"; APT::Sandbox::User "root";'
        [ -z "$sources" ] || echo "Dir::Etc::sourcelist \"/dev/null\"; Dir::Etc::sourceparts \"$sources\";"
    } >"$d/apt.conf"
    APT_CONFIG="$d/apt.conf" apt-get -q "$@"
}

forced=${UNTSAL_W32_ROUTE:-}
case $forced in
'' | direct | qemu) ;;
none) route_is none "UNTSAL_W32_ROUTE=none says so" ;;
*) route_is failed "UNTSAL_W32_ROUTE=$forced names no route (direct, qemu or none)" ;;
esac
wine_version=$(dpkg-query -W -f='${Version}' wine64 2>/dev/null || true)
[ -n "$wine_version" ] || route_is failed "the host has no wine64 package (tools/deps.sh installs it)"
stamp="$wine_version $(sha256sum "$0" | cut -d' ' -f1)"

make_root() {
    command -v patchelf >/dev/null || route_is failed "patchelf is missing (tools/deps.sh installs it)"
    local t0=$SECONDS pins=() p
    say "fetching Debian's 32-bit Wine $wine_version into $w32 (once; about 150 MB)"
    for p in "${packages[@]}"; do
        case $p in wine32 | libwine) pins+=("$p=$wine_version") ;; *) pins+=("$p") ;; esac
    done
    # Only this fetch's packages get unpacked: left from a fetch for an earlier wine64, a second version
    # of a library would be unpacked over (or under) this one.
    rm -rf "$apt_dir/i386/cache/archives"
    if ! apt_private i386 "" update >"$w32/apt.log" 2>&1 ||
        ! apt_private i386 "" install -y --download-only "${pins[@]}" >>"$w32/apt.log" 2>&1; then
        route_is failed "apt could not fetch ${pins[*]} (i386) from the host's sources ($(host_sources)):
$(apt_errors)
(whole log: $w32/apt.log)"
    fi
    rm -rf "$root" "$root.new"
    mkdir -p "$root.new"
    for deb in "$apt_dir"/i386/cache/archives/*.deb; do dpkg -x "$deb" "$root.new"; done
    local r="$root.new" lib="$root.new/usr/lib/wine"
    # What libwine's maintainer script does: zlib1.dll from the mingw zlib, marked as a Wine builtin.
    local zin="$r/usr/i686-w64-mingw32/lib/zlib1.dll" zout="$r/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll"
    { head -c 64 "$zin"; printf 'Wine builtin DLL'; head -c 16 /dev/zero; tail -c +97 "$zin"; } >"$zout"
    # The root's own library cache, so no route picks up a 32-bit libc of the host's.
    echo 'include /etc/ld.so.conf.d/*.conf' >"$r/etc/ld.so.conf"
    # By its full path: it lies in /sbin, off an ordinary user's PATH.
    /sbin/ldconfig -r "$r"
    # The host's fonts and font configuration, the same for both routes.
    rm -rf "$r/usr/share/fonts" "$r/etc/fonts"
    # Wine execs <its folder>/wine for every new 32-bit process: that becomes a script that runs the
    # real loader by the route of the moment. It never lets the loader exec an i386 file itself.
    mv "$lib/wine" "$lib/wine.elf"
    cp "$lib/wine.elf" "$lib/wine.direct"
    patchelf --set-interpreter "$root/lib/i386-linux-gnu/ld-linux.so.2" "$lib/wine.direct"
    cat >"$lib/wine" <<'EOF'
#!/bin/sh
# The 32-bit Wine loader, by the route this machine needs (UNTSAL_W32_ROUTE, UNTSAL_W32_QEMU).
root=$(dirname "$(dirname "$(dirname "$(dirname "$(readlink -f "$0")")")")")
export WINELOADERNOEXEC=1
case "${UNTSAL_W32_ROUTE:?}" in
direct)
    export LD_LIBRARY_PATH="$root/lib/i386-linux-gnu:$root/usr/lib/i386-linux-gnu"
    exec "$root/usr/lib/wine/wine.direct" "$@" ;;
qemu)
    exec "${UNTSAL_W32_QEMU:?}" -L "$root" -0 "$root/usr/lib/wine/wine" "$root/usr/lib/wine/wine.elf" "$@" ;;
esac
echo "wine: no route for 32-bit programs" >&2
exit 1
EOF
    # The host's 64-bit server serves 32-bit clients too.
    printf '#!/bin/sh\nexec %s/wineserver64 -p0 "$@"\n' "$UNTSAL_WINE_BIN" >"$lib/wineserver"
    chmod +x "$lib/wine" "$lib/wineserver"
    mv "$root.new" "$root"
    say "32-bit Wine unpacked in $((SECONDS - t0)) s ($(du -sh "$root" | cut -f1))"
}

# 64-bit Wine looks for the 32-bit loader, named wine, in the folder where the running wine64 binary
# really lies (links resolved): a private tree with a copy of wine64 and the loader beside it. Found
# nowhere, Wine runs 32-bit programs inside the 64-bit process, where no window can be made.
make_wow64_tree() {
    local t="$w32/wow64"
    rm -rf "$t"
    mkdir -p "$t/lib/wine" "$t/lib/x86_64-linux-gnu" "$t/share"
    cp "$UNTSAL_WINE_BIN/wine64" "$t/lib/wine/wine64"
    ln -s "$root/usr/lib/wine/wine" "$t/lib/wine/wine"
    ln -s "$UNTSAL_WINE_BIN/wineserver64" "$t/lib/wine/wineserver"
    ln -s /usr/lib/x86_64-linux-gnu/wine "$t/lib/x86_64-linux-gnu/wine"
    ln -s /usr/share/wine "$t/share/wine"
    # And a 32-bit process starts a 64-bit one (the desktop's explorer, first of all) with its own
    # loader's file name followed by 64 (wine.direct64, or wine.elf64 under qemu).
    local name
    for name in wine64 wine.direct64 wine.elf64; do ln -sfn "$t/lib/wine/wine64" "$root/usr/lib/wine/$name"; done
}

# The Debian archive that gives the host's wine64, as "URI SUITE": among the sources apt lists for
# the installed version, the one whose release file says Origin Debian and names this release
# (VERSION_CODENAME). Its backports suite lies beside it. Nothing when there is none.
debian_source() {
    local codename uri_suite
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || return 0
    for uri_suite in $(apt-cache policy wine64 2>/dev/null | awk -v v="$wine_version" '
        $1 == "***" { inside = $2 == v; next }
        NF == 2 && $1 !~ /^[0-9]+$/ { inside = $1 == v; next }
        inside && $NF == "Packages" { split($3, s, "/"); print $2 "|" s[1] }'); do
        [ "${uri_suite#*|}" = "$codename" ] || continue
        apt-cache policy 2>/dev/null | awk -v key="${uri_suite%|*} $codename/" '
            $NF == "Packages" { here = index($2 " " $3, key) == 1; next }
            here && $1 == "release" && /(^|[ ,])o=Debian(,|$)/ { found = 1 }
            END { exit !found }' || continue
        echo "${uri_suite%|*} $codename"
        return 0
    done
}

# The sources apt reads, as "URI SUITE" pairs, for messages.
host_sources() {
    apt-cache policy 2>/dev/null | awk '$NF == "Packages" { split($3, s, "/"); printf "%s%s %s", n++ ? ", " : "", $2, s[1] }'
}

# apt's own error lines, in their order (they name the address or the package that failed; an
# address's reason is on the line after it), each once.
apt_errors() {
    awk '/^(E|Err):/ { keep = 2 } keep-- > 0 && !seen[$0]++ && shown++ < 16 { print "  " $0 }' "$w32/apt.log"
}

fetch_qemu() {
    local q="$w32/qemu" source uri suite
    [ -x "$q/usr/bin/qemu-i386" ] && return 0
    # Taken by name from the archive that gives the host's wine64, never from whatever source comes
    # first: that could be any third-party repository.
    source=$(debian_source)
    [ -n "$source" ] || route_is failed "the kernel does not run i386 programs, and qemu-user cannot be fetched: no Debian source of this release gives wine64 $wine_version here (apt-cache policy wine64)"
    uri=${source% *}
    suite=${source#* }-backports
    say "fetching qemu-user from $uri $suite into $q (once; about 60 MB)"
    mkdir -p "$apt_dir/backports"
    printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$uri" "$suite" >"$apt_dir/backports/backports.sources"
    rm -rf "$apt_dir/amd64/cache/archives"
    if ! apt_private amd64 "$apt_dir/backports" update >>"$w32/apt.log" 2>&1 ||
        ! apt_private amd64 "$apt_dir/backports" install -y --download-only "qemu-user/$suite" >>"$w32/apt.log" 2>&1; then
        route_is failed "the kernel does not run i386 programs, and apt could not fetch qemu-user from $uri $suite:
$(apt_errors)
(whole log: $w32/apt.log)"
    fi
    rm -rf "$q.new"
    mkdir -p "$q.new"
    dpkg -x "$(echo "$apt_dir"/amd64/cache/archives/qemu-user_*.deb)" "$q.new"
    rm -rf "$q"
    mv "$q.new" "$q"
}

# Whether the 32-bit loader starts by a route: it prints Wine's version. Its prefix and home are
# scratch folders of ours, should it ever look for one.
loader_starts() { # $1 = route
    local try="$w32/try" loader=("$root/usr/lib/wine/wine.direct")
    [ "$1" = direct ] || loader=("$w32/qemu/usr/bin/qemu-i386" -L "$root" "$root/usr/lib/wine/wine.elf")
    rm -rf "$try"
    mkdir -p "$try/home" "$try/tmp"
    HOME="$try/home" TMPDIR="$try/tmp" WINEPREFIX="$try/prefix" WINEARCH=win32 WINEDEBUG=-all \
        LD_LIBRARY_PATH="$root/lib/i386-linux-gnu:$root/usr/lib/i386-linux-gnu" \
        timeout 60 "${loader[@]}" --version >"$w32/try-$1.log" 2>&1 </dev/null || true
    rm -rf "$try"
    grep -q '^wine-' "$w32/try-$1.log"
}

if [ "$(cat "$w32/.stamp" 2>/dev/null)" != "$stamp" ] || [ ! -d "$root" ]; then
    make_root
    make_wow64_tree
    echo "$stamp" >"$w32/.stamp"
fi

if [ "$forced" != qemu ] && "$root/lib/i386-linux-gnu/ld-linux.so.2" --version >/dev/null 2>&1; then
    loader_starts direct || route_is failed "the kernel runs i386 programs, but the 32-bit Wine loader fails (see $w32/try-direct.log)"
    route_is direct
fi
[ "$forced" != direct ] || route_is failed "UNTSAL_W32_ROUTE=direct, but this kernel does not run i386 programs (Exec format error)"
[ -n "$forced" ] || say "this kernel does not run i386 programs (Exec format error): trying qemu-i386"
fetch_qemu
loader_starts qemu || route_is failed "the 32-bit Wine loader fails under qemu-i386 (see $w32/try-qemu.log)"
route_is qemu
