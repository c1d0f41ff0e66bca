# Install test (as root: it installs into this machine): the Debian package made from the
# build folder by cpack has no lintian errors; installed with apt-get it holds exactly the
# expected files under /usr, passes the checks of check_installed, gives .rt4 files (by name,
# and a file without the extension by its "RT 4" start) the new MIME type with brevan as the
# application that opens them, and its brevan's open dialog starts in the examples. Purged,
# nothing of it is left: every file it listed is gone, its own folders too, and the desktop
# databases no longer know the type.
#
# The machine is put back however the test ends (a trap purges what it installed), and a lock
# keeps two runs, from any checkout, from installing at the same time. A package named brevan
# that this test did not install is left alone, and the test fails.
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../gui/lib.sh"
source "$HERE/lib.sh"
: "${BUILD_DIR:?the build folder}"

if [ "$(id -u)" != 0 ]; then
    fail "this test installs the package into the machine and must run as root (as CI does); not run"
fi
for tool in cpack apt-get dpkg-query lintian xdg-mime mimetype update-mime-database \
    desktop-file-validate man; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps); not run"
done

LOCK=/tmp/brevan-install.lock
# Written before the package goes in, removed once it is out: a run that was killed outright
# leaves it, and the next run then knows the installed package is its own.
MARKER=/var/tmp/brevan-install-test.installed
APT=(apt-get -y -q -o DPkg::Lock::Timeout=300)

installed() { dpkg-query -W -f='${Status}' brevan 2>/dev/null | grep -q 'install ok installed'; }
known() { dpkg-query -W brevan >/dev/null 2>&1; }

purge() {
    "${APT[@]}" purge brevan >purge.log 2>&1 || dpkg --purge brevan >>purge.log 2>&1
}

restore() {
    if [ -e "$MARKER" ]; then
        if known; then
            echo "-- putting the machine back: purging the package"
            purge || echo "could not purge brevan: $(tail -3 purge.log)" >&2
        fi
        known || rm -f "$MARKER"
    fi
    cleanup
}
trap restore EXIT

exec 9>"$LOCK"
flock -w 600 9 || fail "another install test has held $LOCK for 10 minutes"

if known; then
    [ -e "$MARKER" ] || fail "a brevan package that this test did not install is on the machine; it is left alone"
    step "a package left by an interrupted run: purged first"
    purge || fail "could not purge the package left by an interrupted run: $(tail -3 purge.log)"
    rm -f "$MARKER"
fi

step "cpack -G DEB"
(cd "$BUILD_DIR" && cpack -G DEB -B "$TMP/package") >cpack.log 2>&1 ||
    fail "cpack failed: $(tail -5 cpack.log)"
DEB=$(ls "$TMP"/package/brevan_*.deb)

step "lintian: no errors"
status=0
lintian --fail-on error --display-info "$DEB" >lintian.log 2>&1 || status=$?
sed -n 's/^\([EWI]\): /   lintian \1: /p' lintian.log
[ "$status" = 0 ] || fail "lintian: errors, or it failed (status $status): $(cat lintian.log)"

step "apt-get install $DEB"
touch "$MARKER"
"${APT[@]}" install --no-install-recommends "$DEB" >install.log 2>&1 ||
    fail "apt-get install failed: $(tail -5 install.log)"
installed || fail "the package is not installed after apt-get install"
dpkg-query -L brevan | sort >package.list
while read -r path; do
    [ -f "$path" ] || [ -L "$path" ] && echo "$path"
done <package.list >installed.list
expected_files /usr >expected.list
diff expected.list installed.list >files.diff || fail "installed files differ: $(cat files.diff)"
grep -E '^Depends: ' <(dpkg-query -s brevan) | sed 's/^/   /'

check_installed /usr

step "man finds the pages by name"
for page in $MAN_PAGES; do
    [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $(man -w "$page" 2>&1)"
done

# xdg-mime as on a desktop without a session of its own: the shared databases under /usr/share.
mime_query() {
    env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
        XDG_DATA_HOME="$TMP/data" XDG_CONFIG_HOME="$TMP/config" XDG_DATA_DIRS=/usr/local/share:/usr/share \
        xdg-mime query "$@"
}
printf 'RT 4\nCAMERA 0 0 10 0 0 0 0 1 0 60 1 100 32 24\n' >scene.rt4
printf 'RT 4\nCAMERA 0 0 10 0 0 0 0 1 0 60 1 100 32 24\n' >no-extension
printf 'LIGHT 0 0 0 255 255 255\n' >other.rt4

step "update-mime-database; xdg-mime query filetype"
update-mime-database /usr/share/mime
[ "$(mime_query filetype scene.rt4)" = text/x-brevan-scene ] ||
    fail "xdg-mime gives '$(mime_query filetype scene.rt4)' for scene.rt4"
[ "$(mime_query filetype other.rt4)" = text/x-brevan-scene ] ||
    fail "xdg-mime gives '$(mime_query filetype other.rt4)' for a .rt4 file without the header"
[ "$(mime_query filetype no-extension)" = text/x-brevan-scene ] ||
    fail "xdg-mime gives '$(mime_query filetype no-extension)' for a file that starts with RT 4"
[ "$(mime_query default text/x-brevan-scene)" = brevan.desktop ] ||
    fail "the application for .rt4 files is '$(mime_query default text/x-brevan-scene)'"

check_open_dialog /usr

step "apt-get purge brevan: nothing of it is left"
purge || fail "apt-get purge failed: $(tail -5 purge.log)"
known && fail "dpkg still knows the package after the purge"
rm -f "$MARKER"
while read -r path; do
    if [ -f "$path" ] || [ -L "$path" ]; then
        fail "$path is left after the purge"
    elif [ -d "$path" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
        fail "the folder $path, no other package's, is left after the purge"
    fi
done <package.list
update-mime-database /usr/share/mime
[ "$(mime_query filetype scene.rt4)" != text/x-brevan-scene ] ||
    fail "the MIME type is still known after the purge"
[ -z "$(mime_query default text/x-brevan-scene)" ] ||
    fail "an application for .rt4 files is still known after the purge: $(mime_query default text/x-brevan-scene)"
echo "PASS"
