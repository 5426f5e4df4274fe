#!/usr/bin/env bash
# Runs the Windows build under Wine on this machine: unpacks dist/Calvanta-windows-x64.zip into a
# temporary folder, starts calvanta.exe in a fresh Wine prefix under Xvfb, waits for its first window,
# checks that it is still running, that a value stored in the registry beforehand shows in its box
# and that a value typed into a box lands in the registry, and keeps screenshots. Then runs the
# test programs under Wine (offscreen), with a server broker that starts the Linux FTP servers
# they ask for, and prints their counts and why tests were skipped.
#
# Builds what is missing first (scripts/windows/build.sh --tests): the first run is long.
# Environment: CALVANTA_WINDOWS_CACHE (the build's cache folder; the Wine prefix and the
# screenshots go there), CALVANTA_WINE_PREFIX (another Wine prefix, e.g. for a second run beside
# the first), CALVANTA_README_SHOT (where the screenshot of the main window goes;
# docs/windows-screenshot.png).
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
cache=${CALVANTA_WINDOWS_CACHE:-$HOME/.cache/calvanta-windows}
zip_path=$repo/dist/Calvanta-windows-x64.zip
shot=$cache/screenshots/calvanta-wine.png
readme_shot=${CALVANTA_README_SHOT:-$repo/docs/windows-screenshot.png}
settings_key='HKCU\Software\VB and VBA Program Settings\Marrowick\Calvanta'
deadline_seconds=${CALVANTA_WINE_DEADLINE:-120}

# The test programs for Windows: built beside the cached Qt and curl by build.sh (which then has
# nothing to do for the program itself when it ran before).
echo "==> the test programs for Windows (scripts/windows/build.sh --tests)"
"$repo/scripts/windows/build.sh" --tests
[ -f "$zip_path" ] || { echo "No $zip_path: scripts/windows/build.sh did not make it" >&2; exit 1; }

packages=(wine wine64 xvfb xauth imagemagick fonts-liberation unzip xdotool)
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
export WINEPREFIX=${CALVANTA_WINE_PREFIX:-$cache/wine} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
broker_pid=""
cleanup() {
    [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "==> a fresh Wine prefix ($WINEPREFIX)"
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
wineboot -i >"$work/wineboot.log" 2>&1
# Wine has no Arial; Liberation Sans has its metrics, so captions fit as they do on Windows.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ /d 'Liberation Sans' /f \
    >/dev/null 2>&1
# Values the earlier Windows program stored: a port, and the splash turned off (its box ticked).
# The port must show in its box, read from the registry.
wine reg add "$settings_key" /v Port /t REG_SZ /d 2121 /f >/dev/null 2>&1
wine reg add "$settings_key" /v ShowAgain /t REG_SZ /d 1 /f >/dev/null 2>&1
# The prefix's processes started without a display: they must be gone before calvanta.exe starts,
# or it joins them and finds no display to draw on.
wineserver -w

echo "==> unpacking the zip"
unzip -q "$zip_path" -d "$work"

echo "==> starting calvanta.exe under Wine and Xvfb (waiting up to ${deadline_seconds} s for its window)"
mkdir -p "$(dirname "$shot")" "$(dirname "$readme_shot")"
export work shot deadline_seconds settings_key
# Screenshots every two seconds until one shows more than the empty screen's single colour; a
# fresh prefix on a busy machine can take a while before the first window appears.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    cd "$work/Calvanta"
    wine calvanta.exe >"$work/calvanta.log" 2>&1 &
    pid=$!
    colours=0
    for ((waited = 0; waited < deadline_seconds; waited += 2)); do
        sleep 2
        kill -0 "$pid" 2>/dev/null || break
        import -window root "$shot"
        colours=$(identify -format "%k" "$shot")
        [ "$colours" -ge 8 ] && break
    done
    sleep 2  # lets the window finish painting before the kept screenshot
    import -window root "$shot"
    if kill -0 "$pid" 2>/dev/null; then state=running; else state=ended; fi
    echo "$state $((waited + 4))" >"$work/state"
    if [ "$state" = running ]; then
        # Wine has no Excel: the message saying so comes first, and Return closes it. The main
        # window then opens with the host name box focused.
        xdotool key Return
        sleep 3
        xdotool type --delay 60 ftp.example.test
        sleep 2
        import -window root "$work/main-window.png"
        # Into the port box (next in the tab order), after the value read from the registry.
        xdotool key Tab
        sleep 1
        xdotool key End
        xdotool type 0
        sleep 2
        wine reg query "$settings_key" /v HostName >"$work/hostname.txt" 2>&1 || true
        wine reg query "$settings_key" /v Port >"$work/port.txt" 2>&1 || true
    fi
    wineserver -k 2>/dev/null || true
' 2>"$work/xvfb.log"
read -r state waited <"$work/state"
colours=$(identify -format '%k' "$shot")
echo "    calvanta.exe was $state after ${waited} s; screenshot $shot has $colours colours"
if [ "$state" != running ] || [ "$colours" -lt 8 ]; then
    echo "FAILED: calvanta.exe did not stay up with a window on the screen" >&2
    tail -n 20 "$work/calvanta.log" "$work/xvfb.log" >&2
    exit 1
fi
echo "==> calvanta.exe starts under Wine"

# The value `reg query` prints for a name: its line reads "    NAME    REG_SZ    VALUE".
reg_value() { sed -n "s/^ *$1 *REG_SZ *//p" "$2" | tr -d '\r'; }
host=$(reg_value HostName "$work/hostname.txt")
port=$(reg_value Port "$work/port.txt")
echo "    registry after typing: HostName=\"$host\", Port=\"$port\""
if [ "$host" != ftp.example.test ]; then
    echo "FAILED: the host name typed into its box is not in the registry" >&2
    cat "$work/hostname.txt" >&2
    exit 1
fi
if [ "$port" != 21210 ]; then
    echo "FAILED: the port box did not hold the stored 2121 (a 0 typed after it gives 21210)" >&2
    cat "$work/port.txt" >&2
    exit 1
fi
echo "==> a stored value is read from the registry, and a typed value is written to it"
# Keep the window only: the screen around it is plain black. No date in the file, so that a new
# run leaves the same picture unchanged.
convert "$work/main-window.png" -trim +repage -strip -define png:exclude-chunks=date,time "$readme_shot"
echo "    screenshot of the main window: $readme_shot"

# The packed libcurl.dll was built with libssh2: a small program run beside it lists its protocols.
echo "==> the packed libcurl.dll offers sftp:// (scripts/windows/libssh2.sh)"
source "$repo/scripts/windows/libssh2.sh"
check_zip_sftp "$work/Calvanta"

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
"$repo/scripts/install-deps.sh" >"$cache/logs/test-install-deps.log" 2>&1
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
