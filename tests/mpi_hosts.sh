#!/usr/bin/env bash
# Four "hosts": network namespaces joined by a bridge, one rank in each, over
# TCP only, started through a launcher that mpirun takes for ssh. The report
# must be that of four ranks on one host (but for which shortest path is
# printed). Where namespaces cannot be made, it says so and is skipped (77).
#
# Each host has a hostname of its own (a UTS namespace): with one name for
# all, Open MPI took the four for one machine, and their daemons shared one
# session directory under /tmp, each writing the same shared-memory copy of
# the machine's topology there. Now and then one crashed in the writing
# (hwloc_shmem_topology_write), after it had gone to the background, so its
# launcher had ended well and mpirun waited for it without end. The daemons
# stay attached to their launchers (--leave-session-attached): one that dies
# at its start ends the job.
# Usage: mpi_hosts.sh PETRINET-EXPLORE-MPI
set -u
mpi=$1
here=$(cd "$(dirname "$0")" && pwd)
tag=pt$$
work=$(mktemp -d)
cleanup() {
  # What a timeout left running in a host goes with it.
  for i in 1 2 3 4; do
    for p in $(ip netns pids "$tag-$i" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
    ip netns delete "$tag-$i" 2>/dev/null
    ip link delete "$tag-v$i" 2>/dev/null
  done
  ip link delete "$tag-br" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
if [ "$(id -u)" != 0 ] || ! unshare --uts true 2>/dev/null || ! ip netns add "$tag-1" 2>/dev/null; then
  echo "network namespaces cannot be made here: skipped"
  exit 77
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0
# A subnet no other interface here has (another run of this test, say):
# two bridges of one subnet would take each other's replies.
net=
for try in $(seq 0 199); do
  x=$((($$ + try) % 200 + 1))
  if [ -z "$(ip route show "10.77.$x.0/24")" ]; then
    net=10.77.$x
    break
  fi
done
if [ -z "$net" ]; then
  echo "no free subnet of 10.77.0.0/16 for the namespaces"
  exit 1
fi
set -e
ip link add "$tag-br" type bridge
ip addr add $net.254/24 dev "$tag-br"
ip link set "$tag-br" up
for i in 1 2 3 4; do
  [ "$i" = 1 ] || ip netns add "$tag-$i"
  ip link add "$tag-v$i" type veth peer name eth0 netns "$tag-$i"
  ip link set "$tag-v$i" master "$tag-br" up
  ip -n "$tag-$i" addr add "$net.$i/24" dev eth0
  ip -n "$tag-$i" link set eth0 up
  ip -n "$tag-$i" link set lo up
  echo "$net.$i slots=1" >>"$work/hosts"
done
set +e
# mpirun's "ssh HOST COMMAND": the command run in that host's namespace,
# under the host's name.
cat >"$work/launch" <<LAUNCH
#!/usr/bin/env bash
while [ "\$#" -gt 0 ] && [ "\${1#-}" != "\$1" ]; do shift; done
host=\$1
shift
echo "\$host" >>"$work/launched"
exec ip netns exec "$tag-\${host##*.}" unshare --uts sh -c "hostname \$host && \$*"
LAUNCH
chmod +x "$work/launch"
cp "$here/../examples/philosophers/petrinet1.txt" "$work/"
cd "$work"
timeout -k 5 60 mpirun --allow-run-as-root --oversubscribe -np 4 "$mpi" --no-time --show 2 </dev/null >local 2>&1
status=$?
if [ "$status" != 0 ]; then
  echo "on one host: exit status $status"
  head -n 30 local
  exit 1
fi
timeout -k 5 120 mpirun --allow-run-as-root --hostfile hosts -np 4 --mca plm_rsh_agent "$work/launch" \
  --mca plm_rsh_no_tree_spawn 1 --mca btl tcp,self --mca btl_tcp_if_include $net.0/24 \
  --mca oob_tcp_if_include $net.0/24 --leave-session-attached -x ASAN_OPTIONS --wdir "$work" "$mpi" --no-time --show 2 </dev/null >hosts-out 2>err
status=$?
if [ "$status" != 0 ]; then
  echo "across the namespaces: exit status $status"
  head -n 30 err
  # After a timeout: who was started, and what still ran in each host.
  if [ "$status" = 124 ]; then
    echo "launched: $(tr '\n' ' ' <launched 2>/dev/null)"
    for i in 1 2 3 4; do
      echo "host $i:$(for p in $(ip netns pids "$tag-$i"); do echo -n " $(cat /proc/"$p"/comm 2>/dev/null)"; done)"
    done
  fi
  exit 1
fi
if [ "$(sort -u launched 2>/dev/null | wc -l)" != 4 ]; then
  echo "mpirun did not start a daemon in each of the four namespaces:"
  cat launched 2>/dev/null
  exit 1
fi
if ! diff <(grep -v '^Fire ' local) <(grep -v '^Fire ' hosts-out); then
  echo "the report across the namespaces differs from one host's"
  exit 1
fi
exit 0
