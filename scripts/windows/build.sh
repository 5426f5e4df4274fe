#!/usr/bin/env bash
# Cross-builds Calvanta for 64-bit Windows with mingw-w64, packs dist/Calvanta-windows-x64.zip and
# makes the installer dist/Calvanta-VERSION-x64.msi (VERSION: the project's, scripts/project-version.sh)
# with wixl from Debian's msitools (scripts/windows/make-msi.sh).
#
# Qt 6 base and libcurl are built from Debian's own source packages, once, into a cache outside the
# repo (CALVANTA_WINDOWS_CACHE, default ~/.cache/calvanta-windows); a stamp file per stage makes a
# second run skip them. The first run takes about half an hour on two cores, most of it Qt.
# Heavy builds run under "nice -n 19" so that other builds on the machine keep priority.
#
# With --tests it also builds googletest (Debian's googletest package, its sources in
# /usr/src/googletest) for Windows into the cache, and Calvanta's test programs beside it
# (CALVANTA_TESTS=ON) for scripts/windows/test.sh to run under Wine.
#
# Environment: CALVANTA_WINDOWS_CACHE (cache folder), CALVANTA_WINDOWS_JOBS (parallel jobs).
set -euo pipefail

with_tests=0
for arg in "$@"; do
    case $arg in
        --tests) with_tests=1 ;;
        *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
    esac
done

repo=$(cd "$(dirname "$0")/../.." && pwd)
cache=${CALVANTA_WINDOWS_CACHE:-$HOME/.cache/calvanta-windows}
jobs=${CALVANTA_WINDOWS_JOBS:-$(nproc)}
mkdir -p "$cache/stamps" "$cache/logs" "$cache/src" "$cache/build"

target=x86_64-w64-mingw32
toolchain=$cache/mingw-toolchain.cmake
qt_prefix=$cache/qt
curl_prefix=$cache/curl
# Each checkout builds and packs in folders of its own, so that two checkouts can build at once.
checkout=$(printf '%s' "$repo" | md5sum | cut -c1-8)
app_build=$cache/build/calvanta-$checkout
tests_build=$cache/build/calvanta-tests-$checkout
package_root=$cache/package-$checkout
gtest_prefix=$cache/gtest
zip_path=$repo/dist/Calvanta-windows-x64.zip
version=$("$repo/scripts/project-version.sh")
msi_path=$repo/dist/Calvanta-$version-x64.msi
started=$SECONDS
stage_count=$((7 + 2 * with_tests))
stage_number=0

elapsed() {
    local s=$((SECONDS - ${1:-$started}))
    printf '%dm%02ds' $((s / 60)) $((s % 60))
}

stage() {
    stage_number=$((stage_number + 1))
    stage_started=$SECONDS
    printf '\n==> [%d/%d] %s (total %s)\n' "$stage_number" "$stage_count" "$1" "$(elapsed)"
}

stage_done() {
    printf '    done in %s\n' "$(elapsed "$stage_started")"
}

# True when the stage already finished in an earlier run.
stamped() {
    if [ -f "$cache/stamps/$1" ]; then
        echo "    cached ($cache/stamps/$1 exists; delete it to redo this stage)"
        return 0
    fi
    return 1
}

# Runs a command at the lowest priority, its output into a log; on failure shows the log's end.
quiet() {
    local log=$1
    shift
    if ! nice -n 19 "$@" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "FAILED: $* (full log: $log)" >&2
        exit 1
    fi
}

# Prints one line per 5 % of the steps from ninja's "[done/total]" status lines on stdin.
progress() {
    local name=$1 start=$SECONDS next=0 line finished total pct s
    while IFS= read -r line; do
        [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
        finished=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
        [ "$total" -gt 0 ] || continue
        pct=$((100 * finished / total))
        if [ "$pct" -ge "$next" ] || [ "$finished" -eq "$total" ]; then
            s=$((SECONDS - start))
            printf '    %s: %3d%% (step %d of %d, %dm%02ds)\n' "$name" "$pct" "$finished" "$total" \
                $((s / 60)) $((s % 60))
            next=$((pct - pct % 5 + 5))
        fi
    done
}

# Builds with ninja at the lowest priority, showing its progress; the full output goes to a log.
ninja_build() {
    local dir=$1 log=$2 name=$3
    shift 3
    echo "    building $name (log: $log)"
    if ! NINJA_STATUS='[%f/%t] ' nice -n 19 ninja -C "$dir" -j "$jobs" "$@" 2>&1 | tee "$log" |
        progress "$name"; then
        grep -A20 -m3 'FAILED' "$log" >&2 || tail -n 40 "$log" >&2
        echo "FAILED: building $name (full log: $log)" >&2
        exit 1
    fi
}

# Configures a build folder of this checkout with the Windows Qt and curl; one made for another
# source folder is started afresh. Qt's qt-cmake brings the toolchain and finds the Windows Qt; a
# plain CMAKE_PREFIX_PATH would be re-rooted under the mingw root and find nothing.
configure_calvanta() {
    local dir=$1 log=$2
    shift 2
    if [ -f "$dir/CMakeCache.txt" ] &&
        ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$repo" "$dir/CMakeCache.txt"; then
        rm -rf "$dir"
    fi
    echo "    configuring (log: $log)"
    quiet "$log" "$qt_prefix/bin/qt-cmake" -S "$repo" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCURL_INCLUDE_DIR="$curl_prefix/include" -DCURL_LIBRARY="$curl_prefix/lib/libcurl.dll.a" "$@"
}

# A command prefix, for "quiet", which runs a program and cannot run a shell function.
root_prefix=()
[ "$(id -u)" -eq 0 ] || root_prefix=(sudo)
as_root() { "${root_prefix[@]}" "$@"; }

# libssh2, for libcurl's sftp://: its stage, the curl flags and the check (one stage more).
source "$repo/scripts/windows/libssh2.sh"
stage_count=$((stage_count + 1))

# --- 1. Packages -------------------------------------------------------------------------------
stage "Packages: mingw-w64 (posix threads), cmake, ninja, Debian's Qt host tools, wixl, a deb-src entry"
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          mingw-w64-x86-64-dev cmake ninja-build qt6-base-dev qt6-base-dev-tools dpkg-dev zip
          perl python3 wixl)
[ "$with_tests" -eq 1 ] && packages+=(googletest)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# "apt-get source" needs deb-src entries. The twin repeats the machine's own deb entries (same
# archive, suites and components) with the type deb-src, in a file of its own.
twin_sources=/etc/apt/sources.list.d/calvanta-deb-src.sources
twin_list=/etc/apt/sources.list.d/calvanta-deb-src.list
has_deb_src() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        grep -Eq '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' "$f" && return 0
    done
    return 1
}
need_update=0
if ! has_deb_src; then
    echo "    adding a deb-src twin of the machine's apt sources"
    deb822=$(for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && awk '
            BEGIN { RS = "" }
            {
                n = split($0, lines, "\n"); out = ""; deb = 0
                for (i = 1; i <= n; i++) {
                    line = lines[i]
                    if (line ~ /^[ \t]*#/) continue
                    if (line ~ /^Types:/) {
                        if ((" " substr(line, 7) " ") ~ /[ \t]deb[ \t]/) deb = 1
                        line = "Types: deb-src"
                    }
                    out = out line "\n"
                }
                if (deb) printf "%s\n", out
            }' "$f"
    done || true)
    oneline=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' || true)
    [ -n "$deb822" ] && printf '%s\n' "$deb822" | as_root tee "$twin_sources" >/dev/null
    [ -n "$oneline" ] && printf '%s\n' "$oneline" | as_root tee "$twin_list" >/dev/null
    if [ -z "$deb822$oneline" ]; then
        echo "No deb entry found in the apt sources to derive a deb-src entry from" >&2
        exit 1
    fi
    need_update=1
fi
if [ ${#missing[@]} -gt 0 ] || [ "$need_update" -eq 1 ] || [ ! -f "$cache/stamps/sources" ]; then
    echo "    apt-get update"
    as_root apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "    installing: ${missing[*]}"
    quiet "$cache/logs/apt-install.log" \
        "${root_prefix[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
stage_done

# --- 2. Sources --------------------------------------------------------------------------------
stage "Sources: Debian's qt6-base (the host Qt's version) and curl"
if ! stamped sources; then
    # The Windows Qt must be the host Qt's version: Debian's moc, rcc and uic serve as its tools.
    qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
    rm -rf "$cache/src" && mkdir -p "$cache/src"
    (cd "$cache/src" && apt-get source -q "qt6-base=$qt_version" curl) >"$cache/logs/sources.log" 2>&1 || {
        tail -n 30 "$cache/logs/sources.log" >&2
        exit 1
    }
    touch "$cache/stamps/sources"
fi
qt_src=$(find "$cache/src" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
curl_src=$(find "$cache/src" -maxdepth 1 -type d -name 'curl-*' | head -n 1)
echo "    $(basename "$qt_src"), $(basename "$curl_src")"
stage_done

# The toolchain file: the posix-threads variant of mingw-w64, searching only the mingw root.
cat >"$toolchain.new" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $target-gcc-posix)
set(CMAKE_CXX_COMPILER $target-g++-posix)
set(CMAKE_RC_COMPILER $target-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$target)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
if cmp -s "$toolchain.new" "$toolchain"; then rm "$toolchain.new"; else mv "$toolchain.new" "$toolchain"; fi

# --- 3. Qt -------------------------------------------------------------------------------------
stage "Qt 6 base for Windows (Core, Gui, Widgets; about 1,100 steps, 25+ minutes on two cores)"
if ! stamped qt; then
    multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    rm -rf "$cache/build/qt" "$qt_prefix"
    echo "    configuring (log: $cache/logs/qt-configure.log)"
    # The windows platform plugin needs tablet events off: Debian's source leaves out wintab.
    quiet "$cache/logs/qt-configure.log" cmake -S "$qt_src" -B "$cache/build/qt" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$multiarch/cmake" \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_WITH_PCH=OFF \
        -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no \
        -DFEATURE_printsupport=OFF -DFEATURE_network=OFF -DFEATURE_concurrent=OFF \
        -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF
    ninja_build "$cache/build/qt" "$cache/logs/qt-build.log" Qt
    echo "    installing into $qt_prefix"
    quiet "$cache/logs/qt-install.log" cmake --install "$cache/build/qt"
    touch "$cache/stamps/qt"
fi
stage_done

libssh2_stage

# --- 4. curl -----------------------------------------------------------------------------------
stage "libcurl for Windows with Schannel and libssh2 (about 160 steps, a few minutes)"
if ! stamped curl; then
    rm -rf "$cache/build/curl" "$curl_prefix"
    echo "    configuring (log: $cache/logs/curl-configure.log)"
    quiet "$cache/logs/curl-configure.log" cmake -S "$curl_src" -B "$cache/build/curl" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$curl_prefix" \
        -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
        "${curl_libssh2_flags[@]}" -DUSE_NGHTTP2=OFF -DCURL_ZLIB=OFF -DCURL_USE_LIBPSL=OFF \
        -DBUILD_SHARED_LIBS=ON -DCURL_DISABLE_LDAP=ON
    ninja_build "$cache/build/curl" "$cache/logs/curl-build.log" curl
    quiet "$cache/logs/curl-install.log" cmake --install "$cache/build/curl"
    touch "$cache/stamps/curl"
fi
check_curl_sftp
stage_done

# --- 5. Calvanta -------------------------------------------------------------------------------
stage "Calvanta for Windows"
configure_calvanta "$app_build" "$cache/logs/calvanta-$checkout-configure.log" \
    -DCALVANTA_TESTS=OFF
ninja_build "$app_build" "$cache/logs/calvanta-$checkout-build.log" Calvanta calvanta
stage_done

# --- 6. Zip ------------------------------------------------------------------------------------
stage "Packing dist/Calvanta-windows-x64.zip"
package=$package_root/Calvanta
rm -rf "$package_root" && mkdir -p "$package"
cp "$app_build/bin/calvanta.exe" "$package/"
$target-strip "$package/calvanta.exe"
for plugin in platforms/qwindows.dll platforms/qoffscreen.dll styles imageformats; do
    mkdir -p "$package/$(dirname "$plugin")"
    cp -r "$qt_prefix/plugins/$plugin" "$package/$(dirname "$plugin")/"
done
cp -r "$repo/assets/Samples" "$repo/assets/Splash" "$repo/assets/HAND-M.CUR" "$repo/assets/calvanta.png" \
    "$package/"

# Every DLL the program and its plugins import, found among the Windows Qt, curl and mingw's own
# runtime; the rest (KERNEL32, USER32, ...) are Windows' own.
dll_dirs=("$qt_prefix/bin" "$curl_prefix/bin"
          "$(dirname "$($target-g++-posix -print-file-name=libstdc++-6.dll)")"
          "$(dirname "$($target-gcc-posix -print-file-name=libwinpthread-1.dll)")")
copy_imports() {
    local name dir
    for name in $($target-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
        [ -f "$package/$name" ] && continue
        for dir in "${dll_dirs[@]}"; do
            if [ -f "$dir/$name" ]; then
                cp "$dir/$name" "$package/"
                copy_imports "$package/$name"
                break
            fi
        done
    done
}
while IFS= read -r binary; do
    copy_imports "$binary"
done < <(find "$package" -iname '*.exe' -o -iname '*.dll')
for needed in Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libcurl.dll libstdc++-6.dll libgcc_s_seh-1.dll \
              libwinpthread-1.dll platforms/qwindows.dll; do
    [ -f "$package/$needed" ] || { echo "missing from the package: $needed" >&2; exit 1; }
done
mkdir -p "$repo/dist"
rm -f "$zip_path"
(cd "$package_root" && zip -q -r -9 "$zip_path" Calvanta)
echo "    $zip_path: $(du -h "$zip_path" | cut -f1) packed, $(du -sh "$package" | cut -f1) unpacked"
echo "    $(find "$package" -iname '*.dll' | wc -l) DLLs: $(cd "$package" && find . -iname '*.dll' | sed 's|^\./||' | sort | tr '\n' ' ')"
stage_done

# --- 7. Installer ------------------------------------------------------------------------------
stage "Making $(basename "$msi_path")"
# Installers of other versions are left from earlier builds.
find "$repo/dist" -maxdepth 1 -name 'Calvanta-*-x64.msi' ! -name "$(basename "$msi_path")" -delete
quiet "$cache/logs/msi-$checkout.log" "$repo/scripts/windows/make-msi.sh" "$package" "$version" "$msi_path"
echo "    $msi_path: $(du -h "$msi_path" | cut -f1)"
stage_done

[ "$with_tests" -eq 0 ] && { printf '\nWindows build finished in %s: %s, %s\n' "$(elapsed)" "$zip_path" "$msi_path"; exit 0; }

# --- 8. googletest -----------------------------------------------------------------------------
stage "googletest for Windows (Debian's googletest sources)"
if ! stamped gtest; then
    rm -rf "$cache/build/gtest" "$gtest_prefix"
    quiet "$cache/logs/gtest-configure.log" cmake -S /usr/src/googletest -B "$cache/build/gtest" \
        -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -DBUILD_SHARED_LIBS=OFF
    ninja_build "$cache/build/gtest" "$cache/logs/gtest-build.log" googletest
    quiet "$cache/logs/gtest-install.log" cmake --install "$cache/build/gtest"
    touch "$cache/stamps/gtest"
fi
stage_done

# --- 9. Test programs --------------------------------------------------------------------------
stage "Calvanta's test programs for Windows"
configure_calvanta "$tests_build" "$cache/logs/tests-$checkout-configure.log" -DCALVANTA_TESTS=ON \
    -DGTest_DIR="$gtest_prefix/lib/cmake/GTest"
ninja_build "$tests_build" "$cache/logs/tests-$checkout-build.log" "test programs"
echo "    $(find "$tests_build" -name '*_tests.exe' | wc -l) test programs in $tests_build"
stage_done

printf '\nWindows build with its tests finished in %s: %s, %s\n' "$(elapsed)" "$zip_path" "$msi_path"
