# shellcheck shell=bash
# A single-node Slurm cluster of our own, for the tests and the benchmark of -w: sourced by
# bash, not run.
#
#   slurm_cluster_missing            why no cluster can be started here ("" when one can)
#   slurm_cluster_start FOLDER [CPUS]  starts munged (unless one answers already), slurmctld
#                                    and slurmd with a configuration in FOLDER and exports
#                                    SLURM_CONF; returns once the node is idle, or fails after a
#                                    bound. The node has CPUS processors (16 when not given)
#   slurm_cluster_stop               stops what slurm_cluster_start started, by process id
#
# The daemons use ports of their own and keep their state in FOLDER, so a Slurm already set up
# on the machine is neither used nor disturbed. One node, this machine, at 127.0.0.1, with as
# many processors as asked whatever it has, so that -j=8 can be allocated on a small machine too.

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

slurm_cluster_start() {
  local folder=$1 cpus=${2:-16} host port
  host=$(hostname -s)
  PATH=$PATH:/usr/sbin
  mkdir -p "$folder/state" "$folder/spool"
  if ! munge -n 2>/dev/null | unmunge >/dev/null 2>&1; then
    mkdir -p /run/munge && chown munge:munge /run/munge
    rm -f /run/munge/munged.pid  # a stale one would be taken for the new daemon's
    runuser -u munge -- munged || { echo "munged does not start" >&2; return 1; }
    slurm_cluster_wait 10 test -s /run/munge/munged.pid || return 1
    slurm_cluster_pids+=("$(cat /run/munge/munged.pid)")
    slurm_cluster_wait 10 bash -c 'munge -n | unmunge' ||
      { echo "munged does not answer" >&2; return 1; }
  fi
  # Ports of our own, away from Slurm's usual 6817 and 6818.
  port=$((20000 + ($$ % 20000) * 2))
  cat >"$folder/slurm.conf" <<EOF
ClusterName=vorlane
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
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
  export SLURM_CONF=$folder/slurm.conf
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
}
