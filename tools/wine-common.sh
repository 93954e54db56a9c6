# Shared by the Wine scripts: the environment every Wine process of ours runs in.
# Source it; it defines functions and one constant, and changes nothing by itself.

# Where Debian's wine64 package keeps its binaries: off PATH.
UNTSAL_WINE_BIN=/usr/lib/wine

untsal_wine_path() {
    PATH="$UNTSAL_WINE_BIN:$PATH"
    export PATH
}

# The locale Wine runs in: Korean (code page 949) unless a test asks for another one.
untsal_locale() {
    echo "${UNTSAL_LOCALE:-ko_KR.UTF-8}"
}

# A private copy of the locale: without ko_KR.UTF-8 Wine's ANSI code page is 1252, not 949, and the
# glibc locale is not installed here. $1 = sandbox folder, $2 = locale such as ko_KR.UTF-8.
untsal_ensure_locale() {
    local loc="$1/locale" name="$2"
    if [ ! -f "$loc/$name/LC_CTYPE" ]; then
        mkdir -p "$loc"
        rm -rf "$loc/$name.tmp.$$"
        localedef -i "${name%%.*}" -f UTF-8 "$loc/$name.tmp.$$" 2>/dev/null || true
        [ -f "$loc/$name.tmp.$$/LC_CTYPE" ] || { echo "wine-sandbox: localedef $name failed" >&2; return 1; }
        rm -rf "$loc/$name"
        mv "$loc/$name.tmp.$$" "$loc/$name" 2>/dev/null || rm -rf "$loc/$name.tmp.$$"
    fi
}

# $1 = sandbox folder, $2 = prefix, $3 = scratch folder for HOME and TMPDIR
untsal_wine_env() {
    untsal_wine_path
    export LOCPATH="$1/locale"
    # bash itself cannot load the private locale; only the programs it starts can.
    { export LANG="$(untsal_locale)" LC_ALL="$(untsal_locale)"; } 2>/dev/null
    export WINEPREFIX="$2" WINEDEBUG=-all WINEARCH=win64
    untsal_flavour_env
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    export HOME="$3/home" TMPDIR="$3/tmp" XDG_CACHE_HOME="$3/home/.cache" XDG_CONFIG_HOME="$3/home/.config"
    mkdir -p "$HOME" "$TMPDIR"
}

# Which Windows a prefix is, from UNTSAL_FLAVOUR:
#   win64  64-bit Windows without 32-bit support (the host's wine64; the default)
#   wow64  64-bit Windows with 32-bit support, the usual machine of the shipped 32-bit program
#   win32  32-bit Windows
# The last two need the private 32-bit Wine of tools/wine32-setup.sh in UNTSAL_WINE32_DIR.
# Sets UNTSAL_WINE (the loader to start programs with) and UNTSAL_WINESERVER.
untsal_flavour_env() {
    local w32="${UNTSAL_WINE32_DIR:-}"
    export UNTSAL_WINE=wine64 UNTSAL_WINESERVER=wineserver
    case "${UNTSAL_FLAVOUR:-win64}" in
    win64)
        # The route of 32-bit programs is the shipped program's alone: a caller's
        # UNTSAL_W32_ROUTE=qemu must not reach a 64-bit test, which would take it for its own.
        unset UNTSAL_W32_ROUTE UNTSAL_W32_QEMU
        return 0
        ;;
    wow64)
        # Its wine64 finds the 32-bit loader beside itself; WINELOADER would only be overwritten.
        UNTSAL_WINE="$w32/wow64/lib/wine/wine64"
        # The 32-bit side searches its own folder, not the 64-bit one: a 32-bit program starting the
        # first 64-bit one (explorer, for the desktop its window needs) would not find it.
        export WINEDLLPATH="$w32/root/usr/lib/i386-linux-gnu/wine:/usr/lib/x86_64-linux-gnu/wine"
        ;;
    win32)
        UNTSAL_WINE="$w32/root/usr/lib/wine/wine"
        export WINEARCH=win32
        ;;
    *) echo "wine: unknown flavour ${UNTSAL_FLAVOUR}" >&2; return 1 ;;
    esac
    unset WINELOADER
    # One 64-bit server serves the 32-bit clients as well.
    UNTSAL_WINESERVER="$UNTSAL_WINE_BIN/wineserver64"
    UNTSAL_W32_ROUTE=$(head -n 1 "$w32/route")
    export UNTSAL_W32_ROUTE UNTSAL_W32_QEMU="$w32/qemu/usr/bin/qemu-i386"
}

# The prefix's folder name in the sandbox: master for 64-bit Windows, master-FLAVOUR for the others.
untsal_master_name() {
    case "${UNTSAL_FLAVOUR:-win64}" in
    win64) echo master ;;
    *) echo "master-$UNTSAL_FLAVOUR" ;;
    esac
}

# Starts a private X server; prints its display number. $1 = file to hold the server's pid.
# Inside the fence the host's /tmp is read-only, and the server writes its keymaps and lock there:
# it gets a /tmp of its own (a nested mount namespace). Clients reach it through the abstract
# socket, which all namespaces of this network share, so display numbers never collide.
untsal_start_xvfb() {
    local fifo dpy
    fifo=$(mktemp -u "$TMPDIR/xvfb.XXXXXX")
    mkfifo "$fifo"
    if [ "${UNTSAL_FENCED:-0}" = 1 ]; then
        unshare -m sh -c 'mount -t tmpfs -o mode=1777 untsal-xtmp /tmp &&
            exec Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24' 3>"$fifo" >/dev/null 2>&1 &
    else
        Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$fifo" >/dev/null 2>&1 &
    fi
    echo $! >"$1"
    read -r dpy <"$fifo" || true
    rm -f "$fifo"
    [ -n "$dpy" ] || { echo "wine-sandbox: Xvfb did not start" >&2; return 1; }
    echo "$dpy"
}

# Names the recipe a master prefix was made by: a master made by an older make-prefix.sh is made
# again. $1 = the tools folder.
untsal_master_version() {
    {
        cat "$1/make-prefix.sh" "$1/wine-common.sh"
        if [ "${UNTSAL_FLAVOUR:-win64}" != win64 ]; then
            echo "$UNTSAL_FLAVOUR"
            cat "$UNTSAL_WINE32_DIR/.stamp"
        fi
    } | sha256sum | cut -d' ' -f1
}

untsal_can_fence() {
    [ "$(id -u)" -eq 0 ] && unshare -m -p -f --kill-child --mount-proc true 2>/dev/null
}
