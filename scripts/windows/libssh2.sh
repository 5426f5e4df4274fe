# shellcheck shell=bash disable=SC2001,SC2034,SC2154
# libssh2 for the Windows build, so that libcurl reaches SFTP servers (sftp://). Sourced by
# build.sh (the stage, the curl flags, the check of the built libcurl) and by test.sh (the check of
# the packed libcurl.dll under Wine); it only defines variables and functions.
#
# libssh2 is built from Debian's own source package with its Windows crypto backend (WinCNG: the
# system's bcrypt and crypt32, no OpenSSL), as a static library that libcurl.dll takes in whole:
# the zip gains no DLL. The package comes from Debian 13 (trixie), libssh2 1.11.1: with WinCNG,
# 1.10 knew only ssh-rsa (SHA-1 signatures) and ssh-dss host keys, which OpenSSH 8.8 and later
# refuse. 1.11 adds rsa-sha2-256/512 host keys, and with ENABLE_ECDSA_WINCNG (bcrypt's raw ECDH
# secret, Windows 10 and later, as Qt 6 needs anyway) ecdsa-sha2-nistp256/384/521 host keys and
# the ecdh-sha2 key exchanges. WinCNG has no ed25519: neither ssh-ed25519 host keys nor the
# curve25519 key exchange.
# Its sources are fetched with an apt state of its own in the cache (the machine's archive, the
# suite trixie), so that the machine's own apt sources and lists stay as they are. Expects from
# the sourcing script: cache, target, toolchain, and for the stage build.sh's stage, stamped,
# quiet and ninja_build.

libssh2_prefix=$cache/libssh2
libssh2_src_root=$cache/src-libssh2
libssh2_suite=trixie
# The stage's stamp names the suite and the ECDSA choice: a cache holding a libssh2 built
# otherwise builds this one.
libssh2_stamp=libssh2-$libssh2_suite-ecdsa
libssh2_apt_root=$cache/apt-$libssh2_suite
# apt-get and apt-cache see only the private sources list and lists below $libssh2_apt_root.
libssh2_apt=(-o "Dir::Etc::SourceList=$libssh2_apt_root/sources.list" -o "Dir::Etc::SourceParts=-"
             -o "Dir::State::Lists=$libssh2_apt_root/lists" -o "Dir::Cache=$libssh2_apt_root/cache")

# What curl's configuration needs to build its SFTP support with the static libssh2. curl links
# bcrypt, crypt32 and ws2_32 itself (for Schannel), after libssh2, as a static library needs.
curl_libssh2_flags=(-DCURL_USE_LIBSSH2=ON -DLIBSSH2_INCLUDE_DIR="$libssh2_prefix/include"
                    -DLIBSSH2_LIBRARY="$libssh2_prefix/lib/libssh2.a")

# Writes the private sources list for $libssh2_suite and reads its source index. The archive is
# the one the machine's own deb-src entry for its release names (build.sh adds such an entry when
# there is none); the archive's keys are those apt trusts already.
libssh2_apt_update() {
    local log=$1 release archive
    release=$(. /etc/os-release && echo "$VERSION_CODENAME")
    archive=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Sources' |
        awk -v release="$release" '$2 == release { print $1; exit }')
    if [ -z "$archive" ]; then
        echo "FAILED: no deb-src entry for $release in the apt sources names Debian's archive" >&2
        exit 1
    fi
    mkdir -p "$libssh2_apt_root/lists/partial" "$libssh2_apt_root/cache/archives/partial"
    echo "deb-src $archive $libssh2_suite main" >"$libssh2_apt_root/sources.list"
    echo "    libssh2 from $archive, suite $libssh2_suite (apt state: $libssh2_apt_root)"
    if ! apt-get "${libssh2_apt[@]}" update -q >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        echo "FAILED: apt-get update for the suite $libssh2_suite (log: $log)" >&2
        exit 1
    fi
}

# Unpacks Debian's libssh2 source package into $libssh2_src_root. "apt-get source" needs the
# package's .dsc; a mirror can serve the tarballs of a security update but not its .dsc. Then the
# tarballs it did fetch are checked against the checksums of apt's signed source index and
# unpacked as dpkg-source would: the upstream tarball, Debian's folder into it, its patch series.
libssh2_sources() {
    local log=$cache/logs/libssh2-sources.log version v sums sum name upstream dir patch_name
    rm -rf "$libssh2_src_root" && mkdir -p "$libssh2_src_root"
    libssh2_apt_update "$cache/logs/libssh2-apt-update.log"
    (cd "$libssh2_src_root" && apt-get "${libssh2_apt[@]}" source -q libssh2) >"$log" 2>&1 && return 0

    version=
    for v in $(apt-cache "${libssh2_apt[@]}" showsrc --only-source libssh2 | sed -n 's/^Version: //p'); do
        if [ -z "$version" ] || dpkg --compare-versions "$v" gt "$version"; then version=$v; fi
    done
    echo "    apt-get source failed; unpacking the fetched tarballs of libssh2 $version by hand" |
        tee -a "$log"
    # The record of that version, its "Checksums-Sha256:" lines: " SHA256 SIZE NAME".
    sums=$(apt-cache "${libssh2_apt[@]}" showsrc --only-source libssh2 | awk -v v="$version" '
        BEGIN { RS = "" }
        index($0 "\n", "\nVersion: " v "\n") {
            n = split($0, lines, "\n"); inside = 0
            for (i = 1; i <= n; i++) {
                if (lines[i] ~ /^Checksums-Sha256:/) { inside = 1; continue }
                if (inside && lines[i] ~ /^ /) print lines[i]; else inside = 0
            }
        }')
    local orig="" debian=""
    while read -r sum _ name; do
        case $name in
            *.asc) continue ;;
            *.orig.tar.*) orig=$name ;;
            *.debian.tar.*) debian=$name ;;
            *) continue ;;
        esac
        if ! (cd "$libssh2_src_root" && echo "$sum  $name" | sha256sum -c --quiet) >>"$log" 2>&1; then
            tail -n 30 "$log" >&2
            echo "FAILED: $name of libssh2 $version is missing or not what apt's index lists" >&2
            exit 1
        fi
    done <<<"$sums"
    if [ -z "$orig" ] || [ -z "$debian" ]; then
        tail -n 30 "$log" >&2
        echo "FAILED: no upstream and Debian tarballs listed for libssh2 $version" >&2
        exit 1
    fi
    # The folder is named for the upstream version: no epoch, no Debian revision.
    upstream=${version#*:}
    dir=$libssh2_src_root/libssh2-${upstream%-*}
    rm -rf "$dir" && mkdir -p "$dir"
    tar -xf "$libssh2_src_root/$orig" -C "$dir" --strip-components=1
    tar -xf "$libssh2_src_root/$debian" -C "$dir"
    if [ -f "$dir/debian/patches/series" ]; then
        while read -r patch_name _; do
            case $patch_name in '' | '#'*) continue ;; esac
            if ! patch -d "$dir" -p1 -F 0 -N -s --no-backup-if-mismatch \
                <"$dir/debian/patches/$patch_name" >>"$log" 2>&1; then
                tail -n 30 "$log" >&2
                echo "FAILED: Debian's patch $patch_name does not apply to libssh2 $version" >&2
                exit 1
            fi
        done <"$dir/debian/patches/series"
    fi
}

# The libssh2 stage of build.sh, before curl's. A new libssh2 also drops curl's stamp, since
# libcurl.dll holds its code; so does a cached libcurl built without SFTP.
libssh2_stage() {
    stage "libssh2 for Windows with WinCNG, static, for libcurl (about 30 steps, a minute)"
    if ! stamped "$libssh2_stamp"; then
        libssh2_sources
        local src
        src=$(find "$libssh2_src_root" -maxdepth 1 -type d -name 'libssh2-*' | head -n 1)
        echo "    $(basename "$src")"
        rm -rf "$cache/build/libssh2" "$libssh2_prefix"
        echo "    configuring (log: $cache/logs/libssh2-configure.log)"
        quiet "$cache/logs/libssh2-configure.log" cmake -S "$src" -B "$cache/build/libssh2" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX="$libssh2_prefix" \
            -DCRYPTO_BACKEND=WinCNG -DENABLE_ECDSA_WINCNG=ON -DBUILD_SHARED_LIBS=OFF \
            -DENABLE_ZLIB_COMPRESSION=OFF \
            -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF
        ninja_build "$cache/build/libssh2" "$cache/logs/libssh2-build.log" libssh2
        quiet "$cache/logs/libssh2-install.log" cmake --install "$cache/build/libssh2"
        rm -f "$cache/stamps/libssh2"*
        touch "$cache/stamps/$libssh2_stamp"
        rm -f "$cache/stamps/curl"
    elif [ -f "$cache/stamps/curl" ] && ! curl_protocols_list_sftp; then
        echo "    the cached libcurl has no SFTP: it is built again"
        rm -f "$cache/stamps/curl"
    fi
    stage_done
}

# True when the installed libcurl's pkg-config file lists SFTP among its protocols.
curl_protocols_list_sftp() {
    local pc=$cache/curl/lib/pkgconfig/libcurl.pc
    [ -f "$pc" ] && sed -n 's/^supported_protocols="\(.*\)"$/ \1 /p' "$pc" | grep -q ' SFTP '
}

# Fails the build when the libcurl just built has no SFTP: curl's configuration quietly leaves
# it out when it does not find libssh2.
check_curl_sftp() {
    if ! curl_protocols_list_sftp; then
        echo "FAILED: libcurl for Windows was built without SFTP (see $cache/logs/curl-configure.log)" >&2
        exit 1
    fi
    echo "    libcurl lists SFTP among its protocols"
}

# Runs a small program under Wine in the unpacked package folder $1, so that it loads the packed
# libcurl.dll, and fails unless curl_version_info() lists "sftp". Ends Wine's server after it,
# as test.sh does between its runs of Wine.
check_zip_sftp() {
    local package=$1 probe=$1/curl-protocols.exe output status=0
    local cc=${target:-x86_64-w64-mingw32}-gcc-posix
    cat >"$package/curl-protocols.c" <<'EOF'
#include <curl/curl.h>
#include <stdio.h>

int main(void) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    printf("libcurl %s\n", info->version);
    if (info->libssh_version != NULL)
        printf("ssh %s\n", info->libssh_version);
    for (const char* const* p = info->protocols; *p != NULL; ++p)
        printf("protocol %s\n", *p);
    return 0;
}
EOF
    "$cc" -std=c11 -O2 -o "$probe" "$package/curl-protocols.c" -I"$cache/curl/include" \
        "$cache/curl/lib/libcurl.dll.a"
    output=$(cd "$package" && timeout 120 wine "$probe" 2>&1 | tr -d '\r'
             exit "${PIPESTATUS[0]}") || status=$?
    rm -f "$probe" "$package/curl-protocols.c"
    wineserver -k 2>/dev/null || true
    if ! grep -qx 'protocol sftp' <<<"$output"; then
        echo "FAILED: the packed libcurl.dll does not list sftp among its protocols" \
            "(the program run beside it ended with $status):" >&2
        sed 's/^/      /' <<<"$output" >&2
        exit 1
    fi
    echo "    packed libcurl.dll: libcurl $(sed -n 's/^libcurl //p' <<<"$output")," \
        "$(sed -n 's/^ssh //p' <<<"$output"); protocols: $(sed -n 's/^protocol //p' <<<"$output" | paste -sd ' ')"
}
