#!/usr/bin/env bash
# Start-up of the desktop Hub against a bare Beast server process, in one run:
# the time from starting the process until its port file is in place, for
# `quenda --silent-boot` in a fresh isolated home and for bench/bare_listener
# (which binds, writes its port file the same way and serves), 20 starts of
# each, interleaved. Prints the medians and their ratio (target: the Hub
# within 3x), beside each process's CPU time (all its threads) and page
# faults at the moment its port file appeared, and checks under strace that
# the Hub's start executes one program only (no second start of itself).
#
# Builds quenda and bare_listener in a Release tree of its own (build/bench);
# HUB_TIMING_BUILD names another configured tree to use instead. Run it
# pinned, as `taskset -c 2-7 bench/startup_timing.sh`. STARTS sets the number
# of starts per side. The exit status is 0 when both checks pass.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/timing_build.sh
timing_build quenda bare_listener

quenda=$dir/src/main/quenda
bare=$dir/bench/bare_listener
work=$(mktemp -d "${TMPDIR:-/tmp}/startup-timing.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One start under strace: every program the Hub's start executes until its
# port file is in place.
home=$work/traced
mkdir -p "$home/user"
env -u PLOTWRIGHT_HUB_URL PLOTWRIGHT_EVAL=1 PLOTWRIGHT_HOME="$home" HOME="$home/user" \
  strace -f -e trace=execve -o "$work/execve.log" "$quenda" --silent-boot >"$work/traced.log" 2>&1 &
traced=$!
for _ in $(seq 300); do [[ -s $home/mcp-port ]] && break; sleep 0.05; done
[[ -s $home/mcp-port ]] || { echo "quenda wrote no port file under strace" >&2; cat "$work/traced.log" >&2; exit 1; }
# strace goes when the Hub does; SIGTERM takes the Hub's quit path.
kill -TERM "$(pgrep -P "$traced")" 2>/dev/null || true
wait "$traced" 2>/dev/null || true
execs=$(grep -c 'execve(' "$work/execve.log" || true)

/usr/bin/python3 - "$quenda" "$bare" "$work" "${STARTS:-20}" "$execs" <<'PY'
import glob, os, signal, statistics, subprocess, sys, time

quenda, bare, work, starts, execs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])

def cpu_and_faults(pid):
    """CPU milliseconds and minor page faults of every thread of `pid` so far."""
    cpu_ns = faults = 0
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            with open(f"{task}/schedstat") as f:
                cpu_ns += int(f.read().split()[0])
            with open(f"{task}/stat") as f:
                # Fields after the command's closing parenthesis; minflt is the 8th.
                faults += int(f.read().rsplit(")", 1)[1].split()[7])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended in between
    return cpu_ns / 1e6, faults

def time_to_port_file(command, port_file, env):
    """(milliseconds from starting `command` until `port_file` holds a line,
    the process's CPU milliseconds then, its page faults then)."""
    start = time.monotonic_ns()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while True:
            try:
                with open(port_file) as f:
                    if f.read().endswith("\n"):
                        elapsed = (time.monotonic_ns() - start) / 1e6
                        return (elapsed, *cpu_and_faults(process.pid))
            except FileNotFoundError:
                pass
            if process.poll() is not None:
                sys.exit(f"{command[0]} exited with {process.returncode} before writing its port file")
            if time.monotonic_ns() - start > 30e9:
                sys.exit(f"{command[0]} wrote no port file within 30 s")
            time.sleep(0.0002)
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

def hub_start(n):
    home = os.path.join(work, f"hub-{n}")
    os.makedirs(os.path.join(home, "user"))
    env = {k: v for k, v in os.environ.items() if k not in ("PLOTWRIGHT_HUB_URL",)}
    env.update(PLOTWRIGHT_EVAL="1", PLOTWRIGHT_HOME=home, HOME=os.path.join(home, "user"))
    return time_to_port_file([quenda, "--silent-boot"], os.path.join(home, "mcp-port"), env)

def bare_start(n):
    folder = os.path.join(work, f"bare-{n}")
    os.makedirs(folder)
    return time_to_port_file([bare, os.path.join(folder, "port")], os.path.join(folder, "port"), dict(os.environ))

# A first start of each warms the page cache; it is not counted.
hub_start("warm"), bare_start("warm")
hub, reference = [], []
for n in range(starts):
    if n % 2 == 0:
        reference.append(bare_start(n)); hub.append(hub_start(n))
    else:
        hub.append(hub_start(n)); reference.append(bare_start(n))

def medians(samples):
    return [statistics.median(column) for column in zip(*samples)]

(hub_median, hub_cpu, hub_faults), (bare_median, bare_cpu, bare_faults) = medians(hub), medians(reference)
ratio = hub_median / bare_median
ok_time, ok_exec = ratio <= 3, execs == 1
print(f"{starts} starts each, time until the port file is in place (ms), and the")
print("process's CPU time (all threads, ms) and page faults at that moment (medians)")
print(f"{'':22} {'median':>8} {'min':>8} {'max':>8} {'CPU':>8} {'faults':>8}")
for name, samples, median, cpu, faults in (("bare Beast listener", reference, bare_median, bare_cpu, bare_faults),
                                           ("quenda --silent-boot", hub, hub_median, hub_cpu, hub_faults)):
    times = [sample[0] for sample in samples]
    print(f"{name:22} {median:8.1f} {min(times):8.1f} {max(times):8.1f} {cpu:8.1f} {faults:8.0f}")
print(f"ratio {ratio:.2f} (target <= 3): {'PASS' if ok_time else 'FAIL'}; CPU ratio {hub_cpu / bare_cpu:.2f}")
print(f"programs executed by one start (strace -f -e execve): {execs} (target 1): {'PASS' if ok_exec else 'FAIL'}")
sys.exit(0 if ok_time and ok_exec else 1)
PY
