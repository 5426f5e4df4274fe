#!/usr/bin/env bash
# Runs the Windows build under Wine on this machine, in a fresh Wine prefix under Xvfb:
# - reads the version resource, icon, manifest and subsystem back from the built calvanta.exe;
# - unpacks dist/Calvanta-windows-x64.zip into a temporary folder, starts calvanta.exe, waits for
#   its first window, checks that it is still running, that a value stored in the registry
#   beforehand shows in its box and that a value typed into a box lands in the registry, and keeps
#   screenshots;
# - installs dist/Calvanta-VERSION-x64.msi silently, checks the installed files, the Start-menu
#   shortcut and the installed-programs entry, starts the installed program with the same checks,
#   uninstalls it and checks that its files are gone and the settings are kept; then installs a
#   newer build of the same files over the older one (one entry remains, the newer one) and the
#   older one over that (refused);
# - runs the test programs under Wine (offscreen), with a server broker that starts the Linux FTP
#   servers they ask for, and prints their counts and why tests were skipped.
#
# Usage: scripts/windows/test.sh [--no-test-programs]
#   --no-test-programs  checks the program and its installer only (builds without --tests)
# Builds what is missing first (scripts/windows/build.sh --tests): the first run is long.
# Environment: CALVANTA_WINDOWS_CACHE (the build's cache folder; the Wine prefix and the
# screenshots go there), CALVANTA_WINE_PREFIX (another Wine prefix, e.g. for a second run beside
# the first), CALVANTA_README_SHOT (where the screenshot of the main window goes;
# docs/windows-screenshot.png).
set -euo pipefail

with_test_programs=1
for arg in "$@"; do
    case $arg in
        --no-test-programs) with_test_programs=0 ;;
        *) echo "usage: $0 [--no-test-programs]" >&2; exit 2 ;;
    esac
done

repo=$(cd "$(dirname "$0")/../.." && pwd)
cache=${CALVANTA_WINDOWS_CACHE:-$HOME/.cache/calvanta-windows}
version=$("$repo/scripts/project-version.sh")
zip_path=$repo/dist/Calvanta-windows-x64.zip
msi_path=$repo/dist/Calvanta-$version-x64.msi
shot=$cache/screenshots/calvanta-wine.png
installed_shot=$cache/screenshots/calvanta-installed.png
readme_shot=${CALVANTA_README_SHOT:-$repo/docs/windows-screenshot.png}
settings_key='HKCU\Software\VB and VBA Program Settings\Marrowick\Calvanta'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# The upgrade code of every Calvanta installer: under another one a new version would install
# beside the older one instead of replacing it.
upgrade_code='{847CEFE9-5757-42DE-A0DD-2853C223BB16}'
deadline_seconds=${CALVANTA_WINE_DEADLINE:-120}

# The test programs for Windows: built beside the cached Qt and curl by build.sh (which then has
# nothing to do for the program itself when it ran before).
if [ "$with_test_programs" -eq 1 ]; then
    echo "==> the program, its installer and the test programs for Windows (scripts/windows/build.sh --tests)"
    "$repo/scripts/windows/build.sh" --tests
else
    echo "==> the program and its installer for Windows (scripts/windows/build.sh)"
    "$repo/scripts/windows/build.sh"
fi
[ -f "$zip_path" ] || { echo "No $zip_path: scripts/windows/build.sh did not make it" >&2; exit 1; }
[ -f "$msi_path" ] || { echo "No $msi_path: scripts/windows/build.sh did not make it" >&2; exit 1; }

packages=(wine wine64 xvfb xauth imagemagick fonts-liberation unzip xdotool msitools icoutils wixl)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "==> installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
        >"$cache/logs/test-apt-install.log" 2>&1
fi

work=$(mktemp -d)
# winemenubuilder is off: the installer's shortcut must not become a menu entry of this machine.
export WINEPREFIX=${CALVANTA_WINE_PREFIX:-$cache/wine} WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
broker_pid=""
cleanup() {
    [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

echo "==> unpacking the zip"
unzip -q "$zip_path" -d "$work"
program=$work/Calvanta/calvanta.exe

echo "==> the resources of calvanta.exe"
wrestool -x --raw -t 16 "$program" | "$repo/scripts/windows/version-resource.py" >"$work/version.txt" ||
    fail "calvanta.exe has no readable version resource"
sed 's/^/    /' "$work/version.txt"
version_quad=$version.0
expected=("FixedFileVersion=$version_quad" "FixedProductVersion=$version_quad" "FileVersion=$version"
          "ProductVersion=$version" "ProductName=Calvanta" "CompanyName=Marrowick"
          "OriginalFilename=calvanta.exe")
for line in "${expected[@]}"; do
    grep -qxF "$line" "$work/version.txt" || fail "the version resource lacks $line (the project's version is $version)"
done
# The icon: the same pictures as app/windows/calvanta.ico, under the name Qt gives its windows.
mkdir -p "$work/exe" "$work/icon-exe" "$work/icon-repo"
wrestool -x -t 14 -n IDI_ICON1 "$program" >"$work/exe/calvanta.ico" || fail "calvanta.exe has no icon IDI_ICON1"
icotool -x -o "$work/icon-exe" "$work/exe/calvanta.ico"
icotool -x -o "$work/icon-repo" "$repo/app/windows/calvanta.ico"
diff -r "$work/icon-repo" "$work/icon-exe" >/dev/null ||
    fail "the icon in calvanta.exe differs from app/windows/calvanta.ico"
echo "    icon: $(ls "$work/icon-exe" | wc -l) pictures, those of app/windows/calvanta.ico"
wrestool -x --raw -t 24 -n 1 "$program" >"$work/manifest.xml" || fail "calvanta.exe has no manifest"
for needed in '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2<' \
    'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
    '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' \
    "version=\"$version_quad\""; do
    grep -qF "$needed" "$work/manifest.xml" || fail "the manifest lacks $needed"
done
echo "    manifest: Windows 7 to 11, common controls 6, per-monitor DPI awareness v2"
x86_64-w64-mingw32-objdump -p "$program" | grep '^Subsystem.*(Windows GUI)' >/dev/null ||
    fail "calvanta.exe is not a windowed program: it would open a console beside its window"
echo "    subsystem: Windows GUI"

echo "==> the tables of $(basename "$msi_path") ($(du -h "$msi_path" | cut -f1))"
# A table as tab-separated rows, its three heading rows left out.
msi_table() { msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4; }
msi_property() { msi_table "$1" Property | awk -F '\t' -v name="$2" '$1 == name { print $2 }'; }
for pair in "ProductName=CALVANTA" "Manufacturer=MARROWICK" "ProductVersion=$version" \
    "UpgradeCode=$upgrade_code" "ALLUSERS=1"; do
    value=$(msi_property "$msi_path" "${pair%%=*}")
    # Windows Installer reads codes in either case.
    [ "${value^^}" = "${pair#*=}" ] ||
        fail "the installer's ${pair%%=*} is \"$value\", not \"${pair#*=}\""
done
product_code=$(msi_property "$msi_path" ProductCode)
echo "    Calvanta $version by Marrowick, upgrade code $upgrade_code, product code $product_code"

echo "==> a fresh Wine prefix ($WINEPREFIX)"
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
wineboot -i >"$work/wineboot.log" 2>&1
# Wine has no Arial; Liberation Sans has its metrics, so captions fit as they do on Windows.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ /d 'Liberation Sans' /f \
    >/dev/null 2>&1
wineserver -w

# The value `reg query` prints for a name: its line reads "    NAME    REG_SZ    VALUE".
reg_value() { sed -n "s/^ *$1 *REG_SZ *//p" "$2" | tr -d '\r'; }

# Starts the program with the command given, under Xvfb, after storing the values the earlier
# Windows program stored: a port, and the splash turned off (its box ticked). Waits for its window,
# closes the "Excel is not installed" message, types a host name and a 0 after the port, and checks
# that the port box held the stored value and that both typed values reached the registry.
# Usage: check_program NAME SCREENSHOT FOLDER COMMAND...
check_program() {
    local name=$1 screenshot=$2 folder=$3
    shift 3
    run=$work/run-$name
    mkdir -p "$run" "$(dirname "$screenshot")"
    wine reg delete "$settings_key" /v HostName /f >/dev/null 2>&1 || true
    wine reg add "$settings_key" /v Port /t REG_SZ /d 2121 /f >/dev/null 2>&1
    wine reg add "$settings_key" /v ShowAgain /t REG_SZ /d 1 /f >/dev/null 2>&1
    # The prefix's processes started without a display: they must be gone before calvanta.exe
    # starts, or it joins them and finds no display to draw on.
    wineserver -w
    echo "==> starting the $name calvanta.exe under Wine and Xvfb (waiting up to ${deadline_seconds} s for its window)"
    export run screenshot folder deadline_seconds settings_key
    # Screenshots every two seconds until one shows more than the empty screen's single colour; a
    # fresh prefix on a busy machine can take a while before the first window appears.
    xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
        cd "$folder"
        "$@" >"$run/calvanta.log" 2>&1 &
        pid=$!
        colours=0
        for ((waited = 0; waited < deadline_seconds; waited += 2)); do
            sleep 2
            kill -0 "$pid" 2>/dev/null || break
            import -window root "$screenshot"
            colours=$(identify -format "%k" "$screenshot")
            [ "$colours" -ge 8 ] && break
        done
        sleep 2  # lets the window finish painting before the kept screenshot
        import -window root "$screenshot"
        if kill -0 "$pid" 2>/dev/null; then state=running; else state=ended; fi
        echo "$state $((waited + 4))" >"$run/state"
        if [ "$state" = running ]; then
            # Wine has no Excel: the message saying so comes first, and Return closes it. The main
            # window then opens with the host name box focused. Keys typed before it has the
            # focus go to the closing message, so typing waits (up to 20 s) until another window
            # than the message holds it: on a busy machine three seconds were not always enough.
            box=$(xdotool getwindowfocus 2>/dev/null || echo none)
            xdotool key Return
            sleep 3
            for ((i = 0; i < 40; i++)); do
                focused=$(xdotool getwindowfocus 2>/dev/null || echo none)
                [ "$focused" != "$box" ] && [ "$focused" != none ] && break
                sleep 0.5
            done
            xdotool type --delay 60 ftp.example.test
            sleep 2
            import -window root "$run/main-window.png"
            # Into the port box (next in the tab order), after the value read from the registry.
            xdotool key Tab
            sleep 1
            xdotool key End
            xdotool type 0
            sleep 2
            wine reg query "$settings_key" /v HostName >"$run/hostname.txt" 2>&1 || true
            wine reg query "$settings_key" /v Port >"$run/port.txt" 2>&1 || true
        fi
        wineserver -k 2>/dev/null || true
    ' check_program "$@" 2>"$run/xvfb.log"
    local state waited colours host port
    read -r state waited <"$run/state"
    colours=$(identify -format '%k' "$screenshot")
    echo "    calvanta.exe was $state after ${waited} s; screenshot $screenshot has $colours colours"
    if [ "$state" != running ] || [ "$colours" -lt 8 ]; then
        tail -n 20 "$run/calvanta.log" "$run/xvfb.log" >&2
        fail "the $name calvanta.exe did not stay up with a window on the screen"
    fi
    host=$(reg_value HostName "$run/hostname.txt")
    port=$(reg_value Port "$run/port.txt")
    echo "    registry after typing: HostName=\"$host\", Port=\"$port\""
    if [ "$host" != ftp.example.test ]; then
        cat "$run/hostname.txt" >&2
        fail "the host name typed into its box is not in the registry"
    fi
    if [ "$port" != 21210 ]; then
        cat "$run/port.txt" >&2
        fail "the port box did not hold the stored 2121 (a 0 typed after it gives 21210)"
    fi
    echo "==> the $name calvanta.exe starts, reads a stored value from the registry and writes a typed one"
}

check_program unpacked "$shot" "$work/Calvanta" wine calvanta.exe
# Keep the window only: the screen around it is plain black. No date in the file, so that a new
# run leaves the same picture unchanged.
mkdir -p "$(dirname "$readme_shot")"
convert "$work/run-unpacked/main-window.png" -trim +repage -strip \
    -define png:exclude-chunks=date,time "$readme_shot"
echo "    screenshot of the main window: $readme_shot"

# Runs msiexec with the arguments given and a verbose log; prints its exit code.
msiexec_status() {
    local log=$1 status=0
    shift
    wine msiexec "$@" /qn '/l*v' "$(winepath -w "$log")" </dev/null >/dev/null 2>&1 || status=$?
    echo "$status"
}
# A property as an installation's log records it, as a Linux path.
logged_folder() {
    local value
    value=$(tr -d '\r' <"$1" | sed -n "s/^Property(S): $2 = //p" | tail -n 1)
    [ -n "$value" ] || fail "the installer's log names no $2"
    winepath -u "$value"
}
# The installed-programs entries named Calvanta, one "KEY VERSION PUBLISHER" line each.
calvanta_entries() {
    local key
    wine reg query "$uninstall_key" </dev/null 2>/dev/null | tr -d '\r' | grep -i '^HKEY.*\\Uninstall\\' |
        while IFS= read -r key; do
            wine reg query "$key" </dev/null >"$work/entry.txt" 2>/dev/null || continue
            [ "$(reg_value DisplayName "$work/entry.txt")" = Calvanta ] || continue
            echo "${key##*\\} $(reg_value DisplayVersion "$work/entry.txt") $(reg_value Publisher "$work/entry.txt")"
        done
}

echo "==> installing $(basename "$msi_path") (msiexec /i /qn)"
status=$(msiexec_status "$work/install.log" /i "$(winepath -w "$msi_path")")
[ "$status" -eq 0 ] || { tail -n 30 "$work/install.log" >&2; fail "msiexec /i ended with $status"; }
install_dir=$(logged_folder "$work/install.log" INSTALLDIR)
[ "$install_dir" = "$(logged_folder "$work/install.log" ProgramFiles64Folder)Calvanta/" ] ||
    fail "installed into $install_dir, not Program Files\\Calvanta"
# Every file of the zip, and nothing else, byte for byte.
diff -r "$work/Calvanta" "$install_dir" >"$work/installed.diff" ||
    { head -n 20 "$work/installed.diff" >&2; fail "the installed files differ from the zip's"; }
echo "    $install_dir: the zip's $(find "$install_dir" -type f | wc -l) files, byte for byte"
shortcut=$(logged_folder "$work/install.log" ProgramMenuFolder)Calvanta.lnk
[ -f "$shortcut" ] || fail "no Start-menu shortcut $shortcut"
# The shortcut's texts: the target (ANSI) and the working folder and icon (UTF-16).
strings -a "$shortcut" | grep -xF 'C:\Program Files\Calvanta\calvanta.exe' >/dev/null ||
    fail "the shortcut does not start C:\\Program Files\\Calvanta\\calvanta.exe"
strings -el "$shortcut" | grep -xF 'C:\Program Files\Calvanta\' >/dev/null ||
    fail "the shortcut does not start the program in its folder"
shortcut_icon=$(strings -el "$shortcut" | grep -io '[a-z]:\\.*\.ico$' | head -n 1)
[ -n "$shortcut_icon" ] && cmp -s "$(winepath -u "$shortcut_icon")" "$repo/app/windows/calvanta.ico" ||
    fail "the shortcut does not show the program's icon (\"$shortcut_icon\")"
echo "    shortcut: $shortcut, to calvanta.exe in its folder, with the program's icon"
mapfile -t entries < <(calvanta_entries)
[ "${#entries[@]}" -eq 1 ] && [ "${entries[0]}" = "$product_code $version Marrowick" ] ||
    fail "installed-programs entries: ${entries[*]:-none}, not one of $product_code, $version, Marrowick"
echo "    installed-programs entry: Calvanta $version, Marrowick"

# Started as its shortcut starts it: the installed calvanta.exe, in its folder. (Wine opens a
# shortcut through the shell, which hands back no process to watch.)
check_program installed "$installed_shot" "$install_dir" wine calvanta.exe

echo "==> uninstalling (msiexec /x /qn)"
status=$(msiexec_status "$work/uninstall.log" /x "$(winepath -w "$msi_path")")
[ "$status" -eq 0 ] || { tail -n 30 "$work/uninstall.log" >&2; fail "msiexec /x ended with $status"; }
[ ! -e "$install_dir" ] || { find "$install_dir" | head >&2; fail "files are left in $install_dir"; }
[ ! -e "$shortcut" ] || fail "the shortcut $shortcut is left"
[ -z "$(calvanta_entries)" ] || fail "the installed-programs entry is left: $(calvanta_entries)"
wine reg query "$settings_key" >"$work/settings-left.txt" 2>&1 || true
host=$(reg_value HostName "$work/settings-left.txt") port=$(reg_value Port "$work/settings-left.txt")
[ "$host" = ftp.example.test ] && [ "$port" = 21210 ] ||
    { cat "$work/settings-left.txt" >&2; fail "the uninstall took the user's settings"; }
echo "    files, shortcut and entry gone; the settings kept: HostName=\"$host\", Port=\"$port\""

# A newer installer of the same files: one version up in its last number.
newer=${version%.*}.$((${version##*.} + 1))
echo "==> upgrading to a build numbered $newer, then offering $version again"
"$repo/scripts/windows/make-msi.sh" "$work/Calvanta" "$newer" "$work/Calvanta-$newer-x64.msi" \
    >"$work/make-newer.log" 2>&1 || { cat "$work/make-newer.log" >&2; fail "no installer for $newer"; }
status=$(msiexec_status "$work/older.log" /i "$(winepath -w "$msi_path")")
[ "$status" -eq 0 ] || fail "msiexec /i $version ended with $status"
status=$(msiexec_status "$work/newer.log" /i "$(winepath -w "$work/Calvanta-$newer-x64.msi")")
[ "$status" -eq 0 ] || fail "msiexec /i $newer over $version ended with $status"
mapfile -t entries < <(calvanta_entries)
[ "${#entries[@]}" -eq 1 ] && [ "$(echo "${entries[0]}" | cut -d' ' -f2)" = "$newer" ] ||
    fail "after the upgrade the installed-programs entries are: ${entries[*]:-none}"
diff -r "$work/Calvanta" "$install_dir" >/dev/null || fail "the upgrade left other files than the zip's"
echo "    one entry, Calvanta $newer, with every file"
status=$(msiexec_status "$work/downgrade.log" /i "$(winepath -w "$msi_path")")
[ "$status" -ne 0 ] || fail "the older $version installed over $newer"
mapfile -t entries < <(calvanta_entries)
[ "${#entries[@]}" -eq 1 ] && [ "$(echo "${entries[0]}" | cut -d' ' -f2)" = "$newer" ] ||
    fail "after refusing the older version the installed-programs entries are: ${entries[*]:-none}"
echo "    the older $version refused (msiexec ended with $status); $newer stays"
status=$(msiexec_status "$work/uninstall-newer.log" /x "$(winepath -w "$work/Calvanta-$newer-x64.msi")")
[ "$status" -eq 0 ] && [ ! -e "$install_dir" ] && [ -z "$(calvanta_entries)" ] ||
    fail "uninstalling $newer ended with $status and left files or an entry"
echo "==> the installer installs, upgrades and uninstalls"

# The packed libcurl.dll was built with libssh2: a small program run beside it lists its protocols.
echo "==> the packed libcurl.dll offers sftp:// (scripts/windows/libssh2.sh)"
source "$repo/scripts/windows/libssh2.sh"
check_zip_sftp "$work/Calvanta"

if [ "$with_test_programs" -eq 0 ]; then
    echo "==> the test programs for Windows left out (--no-test-programs)"
    exit 0
fi

# The test programs, when scripts/windows/build.sh --tests built them: each runs under Wine with
# Qt's offscreen platform, finding its DLLs through WINEPATH.
tests_build=$cache/build/calvanta-tests-$(printf '%s' "$repo" | md5sum | cut -c1-8)
mapfile -t programs < <(find "$tests_build" -name '*_tests.exe' 2>/dev/null | sort)
if [ ${#programs[@]} -eq 0 ]; then
    echo "==> no test programs for Windows (scripts/windows/build.sh --tests builds them)"
    exit 0
fi
# The FTP servers the tests talk to are Linux programs: a server broker, built for Linux from the
# same test fixture, starts and stops them at the test programs' request (tests/support/broker).
echo "==> the server broker (a Linux build of the test fixture)"
"$repo/scripts/install-deps.sh" --tests >"$cache/logs/test-install-deps.log" 2>&1
broker_build=$cache/build/linux-broker-$(printf '%s' "$repo" | md5sum | cut -c1-8)
cmake -S "$repo" -B "$broker_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >"$cache/logs/broker-configure.log" 2>&1
nice cmake --build "$broker_build" --target calvanta_test_server_broker \
    >"$cache/logs/broker-build.log" 2>&1 ||
    { tail -n 30 "$cache/logs/broker-build.log" >&2; exit 1; }
"$broker_build/tests/calvanta_test_server_broker" "$work/broker-port" >"$work/broker.log" 2>&1 &
broker_pid=$!
for ((i = 0; i < 100; i++)); do [ -s "$work/broker-port" ] && break; sleep 0.1; done
[ -s "$work/broker-port" ] || { echo "FAILED: the server broker did not start" >&2; exit 1; }
export CALVANTA_TEST_SERVER_BROKER
CALVANTA_TEST_SERVER_BROKER=$(cat "$work/broker-port")
echo "    listening on 127.0.0.1:$CALVANTA_TEST_SERVER_BROKER"

echo "==> ${#programs[@]} test programs under Wine (offscreen)"
mingw_dlls() { dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name="$1")"; }
WINEPATH="$(winepath -w "$cache/qt/bin");$(winepath -w "$cache/curl/bin")"
WINEPATH+=";$(winepath -w "$(mingw_dlls libstdc++-6.dll)");$(winepath -w "$(mingw_dlls libwinpthread-1.dll)")"
export WINEPATH QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH
QT_PLUGIN_PATH=$(winepath -w "$cache/qt/plugins")
failed=0 passed_total=0 skipped_total=0 failed_total=0
for program in "${programs[@]}"; do
    name=$(basename "$program" .exe)
    log=$cache/logs/wine-$name.log
    status=0
    # Wine's console writes CR LF line ends.
    (cd "$(dirname "$program")" && timeout 900 wine "$program" --gtest_color=no) 2>&1 |
        tr -d '\r' >"$log" || status=$?
    count() { sed -n "s/^\[  $1 *\] \([0-9]*\) tests\?.*/\1/p" "$log" | head -n 1; }
    passed=$(count PASSED) skipped=$(count SKIPPED) failures=$(count FAILED)
    passed=${passed:-0} skipped=${skipped:-0} failures=${failures:-0}
    echo "    $name: $passed passed, $skipped skipped, $failures failed (exit $status)"
    passed_total=$((passed_total + passed)) skipped_total=$((skipped_total + skipped))
    failed_total=$((failed_total + failures))
    if [ "$status" -ne 0 ]; then
        failed=1
        grep -E '^\[  FAILED  \] [^0-9]' "$log" | sed 's/ ([0-9]* ms)$//' | sort -u |
            sed 's/^/      /' || tail -n 20 "$log"
    fi
done
echo "    in all: $passed_total passed, $skipped_total skipped, $failed_total failed; why skipped:"
cat "$cache"/logs/wine-*_tests.log | grep -A1 ': Skipped$' | grep -v -e ': Skipped$' -e '^--$' | sort |
    uniq -c | sed 's/^/      /'
[ "$failed" -eq 0 ] || { echo "FAILED: test programs under Wine" >&2; exit 1; }
echo "==> every test program passes under Wine, or skips with its reason"
