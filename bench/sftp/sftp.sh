#!/usr/bin/env bash
# SFTP benchmarks, called with the build folder (bench/run sftp, or bench/sftp/sftp.sh BUILD): upload and
# download of a tree of 500 files of 1 to 20 KiB in 20 folders through an OpenSSH sshd started here on
# 127.0.0.1, our tree run over sftp:// (bench/ftp/ftp_driver, compare flags 0, the key login) against
# OpenSSH's own clients in the same hyperfine run: "sftp -b" (put -Rp / get -Rp) and "scp -rp", all keeping
# the files' times as the tree run does. Every timed run starts from an empty target. The runs come in
# rounds that alternate the order of the commands; ratios are medians over all runs of all rounds.
# Settings: BRINDLE_BENCH_WORK (scratch folder, default <build>/bench-work), BRINDLE_BENCH_ROUNDS (default
# 2), BRINDLE_BENCH_RUNS (timed runs per command and round, default 10).
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=${BRINDLE_BENCH_WORK:-$build/bench-work}/sftp
runs=${BRINDLE_BENCH_RUNS:-10}
rounds=${BRINDLE_BENCH_ROUNDS:-2}
driver=${BRINDLE_FTP_DRIVER:-$build/bench/ftp/ftp_driver}
user=$(id -un)
rm -rf "$work"
mkdir -p "$work/root" "$work/user/.ssh" "$work/brindle"
export BRINDLE_HOME=$work/brindle
# Our client finds its key and known_hosts in $HOME/.ssh; OpenSSH's are named on their command lines.
export HOME=$work/user
unset SSH_AUTH_SOCK

python3 "$here/../remote_tree.py" make "$work/tree"
cp -a "$work/tree" "$work/root/tree"

ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/user/.ssh/id_ed25519"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile none
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
AuthorizedKeysFile $work/user/.ssh/id_ed25519.pub
Subsystem sftp internal-sftp
LogLevel ERROR
MaxStartups 100
CONF
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/host_key.pub")" >"$work/user/.ssh/known_hosts"
[[ $(id -u) -ne 0 ]] || mkdir -p /run/sshd
/usr/sbin/sshd -D -e -f "$work/sshd_config" &
server=$!
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true' EXIT
until python3 -c "import socket; socket.create_connection(('127.0.0.1', $port)).close()" 2>/dev/null; do
  sleep 0.1
done

ssh_options="-F /dev/null -o BatchMode=yes -o UserKnownHostsFile=$work/user/.ssh/known_hosts -i $work/user/.ssh/id_ed25519"
ours() { echo "$driver $1 sftp://127.0.0.1 $port $user '' $2 $3"; }
batch() { printf '%s\n' "$2" >"$work/$1.batch"; echo "sftp -q $ssh_options -P $port -b $work/$1.batch $user@127.0.0.1"; }
scp_cmd() { echo "scp -q $ssh_options -P $port -rp $1 $2"; }

# One case in rounds: name, the three commands (ours, sftp -b, scp -r) and their result folders.
measure() {
  local name=$1 ours_cmd=$2 sftp_cmd=$3 scp_cmd=$4 ours_dir=$5 sftp_dir=$6 scp_dir=$7
  for ((round = 1; round <= rounds; round++)); do
    local commands=(-n "tree run" "$ours_cmd" -n "sftp -b" "$sftp_cmd" -n "scp -r" "$scp_cmd")
    local prep=(--prepare "rm -rf $ours_dir" --prepare "rm -rf $sftp_dir" --prepare "rm -rf $scp_dir")
    if ((round % 2 == 0)); then
      commands=(-n "scp -r" "$scp_cmd" -n "sftp -b" "$sftp_cmd" -n "tree run" "$ours_cmd")
      prep=(--prepare "rm -rf $scp_dir" --prepare "rm -rf $sftp_dir" --prepare "rm -rf $ours_dir")
    fi
    hyperfine --warmup 1 --runs "$runs" --export-json "$work/$name-round$round.json" "${prep[@]}" "${commands[@]}"
  done
  for dir in "$ours_dir" "$sftp_dir" "$scp_dir"; do diff -r "$work/tree" "$dir"; done
}

echo "-- upload: 500 files in 20 folders into an empty server folder"
measure upload "$(ours upload "$work/root/up-ours" "$work/tree")" \
  "$(batch upload "put -Rp $work/tree $work/root/up-sftp")" \
  "$(scp_cmd "$work/tree" "$user@127.0.0.1:$work/root/up-scp")" \
  "$work/root/up-ours" "$work/root/up-sftp" "$work/root/up-scp"

echo "-- download: the same tree into an empty local folder"
measure download "$(ours download "$work/root/tree" "$work/dl-ours")" \
  "$(batch download "get -Rp $work/root/tree $work/dl-sftp")" \
  "$(scp_cmd "$user@127.0.0.1:$work/root/tree" "$work/dl-scp")" \
  "$work/dl-ours" "$work/dl-sftp" "$work/dl-scp"

echo "-- ratios over all rounds (median of the tree run's times / median of the peer's)"
python3 "$here/../remote_tree.py" ratios "$work" "$rounds"
