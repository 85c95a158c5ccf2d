# shellcheck shell=bash
# A single-node Slurm cluster of our own, for the tests and the benchmark of -w: sourced by
# bash, not run.
#
#   slurm_cluster_missing            why no cluster can be started here ("" when one can)
#   slurm_cluster_start FOLDER [CPUS]  starts munged, slurmctld and slurmd with a configuration
#                                    in FOLDER and exports SLURM_CONF; returns once the node is
#                                    idle, or fails after a bound. The node has CPUS processors
#                                    (16 when not given)
#   slurm_cluster_stop               stops what slurm_cluster_start started, by process id
#
# The daemons use a munged, a key and ports of their own and keep their state in FOLDER, so a
# Slurm already set up on the machine is neither used nor disturbed, and two clusters (two
# checkouts tested at once) stand side by side. One node, this machine, at 127.0.0.1, with as
# many processors as asked whatever it has, so that -j=8 can be allocated on a small machine too.
# However the shell that started the cluster ends, SIGKILL included (a test stopped at its time
# limit), a watchman started apart from it then ends every process of the cluster.

slurm_cluster_pids=()

slurm_cluster_missing() {
  local program
  for program in munged munge unmunge slurmctld slurmd salloc srun sinfo squeue scancel scontrol; do
    if ! command -v "$program" >/dev/null 2>&1 && [[ ! -x /usr/sbin/$program ]]; then
      echo "Slurm is not installed (no $program; Debian: apt-get install slurm-wlm munge)"
      return
    fi
  done
  if [[ $(id -u) != 0 ]]; then
    echo "not root: the test cluster's daemons must run as root"
  fi
}

# Whether process pid is alive: a daemon's parent that detached lingers as a zombie.
slurm_cluster_alive() {
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z ]]
}

slurm_cluster_gone() { ! slurm_cluster_alive "$1"; }

# slurm_cluster_wait SECONDS COMMAND...: runs COMMAND every 0.05 s until it succeeds.
slurm_cluster_wait() {
  local tries=$(($1 * 20))
  shift
  while ((tries-- > 0)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}

slurm_cluster_idle() {
  scontrol ping | grep -q UP && [[ $(sinfo -h -N -o %T) == idle ]]
}

# The start time of process pid, in clock ticks since boot: with the pid, a process of its own.
slurm_cluster_born() {
  local stat fields
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  read -r -a fields <<<"${stat##*) }"
  echo "${fields[19]}"
}

# slurm_cluster_watchman FOLDER OWNER BORN: waits while process OWNER, started at BORN, is there,
# then kills every process of the cluster in FOLDER: the daemons by their pid files (one that
# has ended leaves its file, its number perhaps another's: the name is looked at too), every
# other process (job steps, their tasks, salloc and what it runs) by SLURM_CONF in its
# environment. It runs without SLURM_CONF itself.
slurm_cluster_watchman() {
  local folder=$1 owner=$2 born=$3 pid name
  while [[ $(slurm_cluster_born "$owner") == "$born" ]]; do sleep 1; done
  for name in munged slurmctld slurmd; do
    cat "$folder/$name.pid" "$folder/munge/$name.pid" 2>/dev/null | while read -r pid; do
      [[ $(cat "/proc/$pid/comm" 2>/dev/null) == "$name" ]] && kill -KILL "$pid"
    done
  done
  for pid in /proc/[0-9]*; do
    tr '\0' '\n' 2>/dev/null <"$pid/environ" | grep -qxF "SLURM_CONF=$folder/slurm.conf" &&
      kill -KILL "${pid#/proc/}"
  done
  [[ -L $folder/munge ]] && rm -rf "$(readlink "$folder/munge")"
  return 0
}

slurm_cluster_start() {
  local folder=$1 cpus=${2:-16} host port munge_dir born
  host=$(hostname -s)
  PATH=$PATH:/usr/sbin
  mkdir -p "$folder/state" "$folder/spool" || return 1
  folder=$(cd "$folder" && pwd)
  born=$(slurm_cluster_born $$)
  # In a session of its own, its parent gone: no kill of the shell's children or group reaches it.
  env -u SLURM_CONF setsid -f bash -c "$(declare -f slurm_cluster_born slurm_cluster_watchman)
    slurm_cluster_watchman \"\$@\"" watchman "$folder" $$ "$born" </dev/null >/dev/null 2>&1
  export SLURM_CONF=$folder/slurm.conf
  # munged checks that none but its user may write to its folder and the folders above it, nor
  # read its key: a folder of its own, under /tmp (sticky), the key made for this cluster.
  munge_dir=$(mktemp -d /tmp/vorlane-munge-XXXXXX) || return 1
  ln -s "$munge_dir" "$folder/munge"
  chown munge:munge "$munge_dir"
  chmod 0755 "$munge_dir"
  runuser -u munge -- mungekey --create --keyfile="$munge_dir/munge.key" ||
    { echo "mungekey does not make a key" >&2; return 1; }
  runuser -u munge -- munged --socket="$munge_dir/munge.socket" --key-file="$munge_dir/munge.key" \
    --pid-file="$munge_dir/munged.pid" --log-file="$munge_dir/munged.log" \
    --seed-file="$munge_dir/munged.seed" || { echo "munged does not start" >&2; return 1; }
  slurm_cluster_wait 10 test -s "$munge_dir/munged.pid" || return 1
  slurm_cluster_pids+=("$(cat "$munge_dir/munged.pid")")
  slurm_cluster_wait 10 bash -c "munge -n -S '$munge_dir/munge.socket' |
    unmunge -S '$munge_dir/munge.socket'" || { echo "munged does not answer" >&2; return 1; }
  # Ports of our own, away from Slurm's usual 6817 and 6818, and from another cluster's.
  port=$((20000 + ($$ % 20000) * 2))
  while ss -Hltn | awk '{ print $4 }' | grep -qE ":($port|$((port + 1)))\$"; do
    port=$((port + 2 > 59998 ? 20000 : port + 2))
  done
  cat >"$folder/slurm.conf" <<EOF
ClusterName=vorlane
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$folder/munge/munge.socket
CredType=cred/munge
MpiDefault=none
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
SlurmdParameters=config_overrides
ReturnToService=2
MailProg=/bin/true
StateSaveLocation=$folder/state
SlurmdSpoolDir=$folder/spool
SlurmctldPidFile=$folder/slurmctld.pid
SlurmdPidFile=$folder/slurmd.pid
SlurmctldLogFile=$folder/slurmctld.log
SlurmdLogFile=$folder/slurmd.log
SlurmctldTimeout=10
SlurmdTimeout=10
MessageTimeout=5
KillWait=2
MinJobAge=2
InactiveLimit=0
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=vorlane Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
  slurmctld -c -f "$SLURM_CONF" || { echo "slurmctld does not start" >&2; return 1; }
  slurm_cluster_wait 10 test -s "$folder/slurmctld.pid" || return 1
  slurm_cluster_pids+=("$(cat "$folder/slurmctld.pid")")
  slurmd -f "$SLURM_CONF" -N "$host" || { echo "slurmd does not start" >&2; return 1; }
  slurm_cluster_wait 10 test -s "$folder/slurmd.pid" || return 1
  slurm_cluster_pids+=("$(cat "$folder/slurmd.pid")")
  if ! slurm_cluster_wait 30 slurm_cluster_idle; then
    scontrol update NodeName="$host" State=RESUME >/dev/null 2>&1
    slurm_cluster_wait 15 slurm_cluster_idle || {
      echo "the node is not idle: $(sinfo -h -N -o %T 2>&1)" >&2
      tail -5 "$folder/slurmctld.log" "$folder/slurmd.log" >&2
      return 1
    }
  fi
}

slurm_cluster_stop() {
  local pid i
  # The last started first: slurmd, slurmctld, then munged.
  for ((i = ${#slurm_cluster_pids[@]} - 1; i >= 0; i--)); do
    pid=${slurm_cluster_pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    slurm_cluster_wait 5 slurm_cluster_gone "$pid" || kill -KILL "$pid" 2>/dev/null
  done
  slurm_cluster_pids=()
  # The munge folder (its key) goes with the daemon; the watchman ends once the shell does.
  if [[ -L ${SLURM_CONF%/*}/munge ]]; then
    rm -rf "$(readlink "${SLURM_CONF%/*}/munge")" "${SLURM_CONF%/*}/munge"
  fi
}
