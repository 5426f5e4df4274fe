# Shell pieces shared by the benchmark scripts (sourced by bench/run.sh and bench/roundtrips.sh).

# The folder of a "Refresh List": COUNT empty files, half of them spreadsheets by name.
make_listing_folder() {  # folder count
    mkdir -p "$1"
    /usr/bin/python3 - "$1" "$2" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    open(os.path.join(folder, f"book{i}.xls" if i % 2 else f"note{i}.txt"), "w").close()
PY
}

# proftpd's configuration for a benchmark: the virtual users of FOLDER/passwd and FOLDER/group,
# each kept below its home folder, on 127.0.0.1:PORT with the passive ports FIRST to LAST; proftpd
# runs as USER and GROUP and keeps its files in FOLDER. No delays of its own, no look-ups.
proftpd_config() {  # folder port first last user group
    cat <<CONF
ServerType standalone
ServerName "Calvanta benchmark"
Port $2
DefaultAddress 127.0.0.1
SocketBindTight on
UseIPv6 off
User $5
Group $6
PidFile $1/proftpd.pid
ScoreboardFile $1/proftpd.scoreboard
WtmpLog off
AuthOrder mod_auth_file.c
AuthUserFile $1/passwd
AuthGroupFile $1/group
RequireValidShell off
DefaultRoot ~
UseReverseDNS off
PassivePorts $3 $4
TransferLog none
SystemLog $1/proftpd.log
Umask 022
AllowOverwrite on
DelayEngine off
MaxInstances 50
CONF
}

# The tests' server fixtures, started by bench/vsftpd_launcher.cpp (KIND: "" vsftpd, "tls"
# vsftpd with TLS, "py" or "py:VARIANT" pyftpdlib), which stops its server when this shell closes
# descriptor 3. Sets launcher_pid and PORT, USER, PASSWORD and ROOT; false when it did not start.
start_launcher() {  # folder kind
    rm -f "$1/control" "$1/server.env"
    mkfifo "$1/control"
    "$bin/calvanta_vsftpd_launcher" ${2:+"$2"} <"$1/control" >"$1/server.env" &
    launcher_pid=$!
    exec 3>"$1/control"
    for _ in $(seq 300); do
        grep -q '^ROOT=' "$1/server.env" && break
        kill -0 "$launcher_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    # shellcheck disable=SC1091
    source "$1/server.env"
}

# Waits (at most about 10 s plus the probes) until a login on 127.0.0.1:PORT lists the login
# folder; otherwise prints the server's log and fails.
wait_for_login() {  # name port user password log
    for _ in $(seq 100); do
        curl -s --max-time 5 --user "$3:$4" "ftp://127.0.0.1:$2/" -o /dev/null && return
        sleep 0.1
    done
    echo "$1 did not start:" >&2
    cat "$5" >&2 || true
    return 1
}
