#!/usr/bin/env bash
# Inspecting a Google Slides deck over the local HTTP API, timed against the
# Google fake, in one run:
#
#   * the deck: the synthetic 200-slide deck (bench/gslides_synthetic_deck.h)
#     with a chart picture on every fourth slide, 50 in all, each served by
#     the fake 40 ms late (bench/gslides_inspect_fixture.cpp writes it);
#   * cold: the first POST /mcp/file/inspect of the deck, against curl
#     fetching the 50 pictures one by one (target: at least 5x faster);
#   * warm: a later inspect (median of 5), against curl fetching the raw
#     deck reply (median of 5) (target: within 2.5x);
#   * memory: quenda's VmRSS after the first warm inspect and after 20 warm
#     ones, each read 2 s after the inspect ended, once the allocator has
#     purged what it freed (target: within 5%); the figure after the cold one
#     is printed too.
#
# quenda runs as `quenda --silent-boot` in a fresh, isolated home, signed in
# with a session token the fake's service side accepts, and with Google
# pointed at the fake (PLOTWRIGHT_EVAL_GOOGLE_URL). Everything it starts is
# stopped and its temporary folder removed on exit.
#
# Builds quenda, fake_google and gslides_inspect_fixture in a Release tree of
# its own (build/bench); HUB_TIMING_BUILD names another configured tree to
# use instead (a Debug or sanitized tree gives slower, unrepresentative
# figures). The exit status is 0 when all three targets are met.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/timing_build.sh
timing_build quenda fake_google gslides_inspect_fixture

quenda=$dir/src/main/quenda
fake=$dir/tests/support/fake_google
fixture=$dir/bench/gslides_inspect_fixture
session=timing-session

work=$(mktemp -d "${TMPDIR:-/tmp}/gslides-inspect-timing.XXXXXX")
fake_pid=
hub_pid=
cleanup() {
  [[ -n $hub_pid ]] && kill "$hub_pid" 2>/dev/null && wait "$hub_pid" 2>/dev/null || true
  [[ -n $fake_pid ]] && kill "$fake_pid" 2>/dev/null && wait "$fake_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# ---------------------------------------------------------------- the fake
deck=$("$fixture" "$work/fixtures")
# The fake serves until its standard input closes: the coprocess holds it open.
coproc FAKE { exec "$fake" --fixtures "$work/fixtures" --session-token "$session" --delay /content/=40 2>"$work/fake.log"; }
fake_pid=$FAKE_PID
read -r -t 120 fake_port <&"${FAKE[0]}" || { echo "fake_google gave no port" >&2; cat "$work/fake.log" >&2; exit 1; }
origin=http://127.0.0.1:$fake_port

# ---------------------------------------------------------------- quenda
home=$work/home
mkdir -p "$home/user"
env -u PLOTWRIGHT_MCP_REQUIRE_AUTH -u PLOTWRIGHT_HUB_URL \
  PLOTWRIGHT_EVAL=1 PLOTWRIGHT_HOME="$home" HOME="$home/user" PLOTWRIGHT_SESSION_TOKEN="$session" \
  PLOTWRIGHT_URL="$origin" PLOTWRIGHT_EVAL_GOOGLE_URL="$origin" \
  "$quenda" --silent-boot >"$work/quenda.log" 2>&1 &
hub_pid=$!
for _ in $(seq 600); do
  [[ -s $home/mcp-port && -s $home/mcp-token ]] && break
  kill -0 "$hub_pid" 2>/dev/null || { echo "quenda exited at start-up" >&2; cat "$work/quenda.log" >&2; exit 1; }
  sleep 0.1
done
[[ -s $home/mcp-port ]] || { echo "quenda wrote no port file" >&2; exit 1; }
hub=http://127.0.0.1:$(tr -d '[:space:]' <"$home/mcp-port")
mcp_token=$(tr -d '[:space:]' <"$home/mcp-token")

# The allocator the figures are of: jemalloc unless the tree was built
# with HUB_ALLOCATOR=system (or sanitized).
if grep -q 'libjemalloc' "/proc/$hub_pid/maps"; then
  allocator="jemalloc"
else
  allocator="the C library's"
fi

# ---------------------------------------------------------------- measures
now_ms() { date +%s%3N; }

# One inspect of the deck; its time in ms. Anything but a 200 ends the run.
inspect_ms() {
  local start end status
  start=$(now_ms)
  status=$(curl -s -o "$work/inspect.json" -w '%{http_code}' -H "X-Plotwright-Token: $mcp_token" \
    -H 'Content-Type: application/json' --data "{\"presentation_url\":\"gslides:$deck\"}" "$hub/mcp/file/inspect")
  end=$(now_ms)
  if [[ $status != 200 ]]; then
    echo "inspect answered $status: $(head -c 400 "$work/inspect.json")" >&2
    exit 1
  fi
  echo $((end - start))
}

charts_listed() {
  /usr/bin/python3 -c '
import json, sys
refs = set()
def collect(value):
    if isinstance(value, dict):
        ref = value.get("chart_ref")
        if isinstance(ref, str) and ref.startswith("gslides:"):
            refs.add(ref)
        for member in value.values():
            collect(member)
    elif isinstance(value, list):
        for item in value:
            collect(item)
collect(json.load(open(sys.argv[1])))
print(len(refs))' "$work/inspect.json"
}

vm_rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$hub_pid/status"; }
# The resident size once the allocator has handed back what the work freed:
# jemalloc's background thread purges freed pages a second after the free.
settled_rss_kb() { sleep 2; vm_rss_kb; }

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Cold: the first inspect fetches and probes every picture.
cold=$(inspect_ms)
charts=$(charts_listed)
rss_first=$(vm_rss_kb)

# curl fetching the 50 pictures one after the other, on one connection.
urls=()
for ((n = 0; n < 50; n++)); do urls+=("$origin/content/chart-$n.png"); done
start=$(now_ms)
curl -s --fail "${urls[@]}" >/dev/null
pictures=$(( $(now_ms) - start ))

# Warm: the pictures are known; the deck is read again.
warm_runs=("$(inspect_ms)")
rss_first_warm=$(settled_rss_kb)
for _ in 2 3 4 5; do warm_runs+=("$(inspect_ms)"); done
warm=$(median "${warm_runs[@]}")

# The raw deck reply, with a token the fake's broker hands out.
google_token=$(curl -s -H "Authorization: Bearer $session" -H 'Content-Type: application/json' \
  --data "{\"presentationId\":\"$deck\"}" "$origin/api/google/access-token" |
  /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["access_token"])')
raw_runs=()
for _ in 1 2 3 4 5; do
  start=$(now_ms)
  curl -s --fail -o "$work/deck.json" -H "Authorization: Bearer $google_token" "$origin/v1/presentations/$deck"
  raw_runs+=($(( $(now_ms) - start )))
done
raw=$(median "${raw_runs[@]}")
deck_bytes=$(stat -c %s "$work/deck.json")

# Memory: 20 warm inspects after the first.
for _ in $(seq 15); do inspect_ms >/dev/null; done  # 5 already ran above
rss_after=$(settled_rss_kb)

# ---------------------------------------------------------------- report
echo "allocator: $allocator"
/usr/bin/python3 - "$cold" "$pictures" "$warm" "$raw" "$rss_first" "$rss_first_warm" "$rss_after" "$charts" "$deck_bytes" <<'EOF'
import sys
cold, pictures, warm, raw, rss_first, rss_first_warm, rss_after, charts, deck_bytes = map(float, sys.argv[1:])
checks = [
    ("cold inspect vs curl of the 50 pictures", f"{cold:.0f} ms vs {pictures:.0f} ms",
     pictures / cold, ">= 5x faster", pictures / cold >= 5),
    ("warm inspect vs curl of the raw deck", f"{warm:.0f} ms vs {raw:.0f} ms",
     warm / max(raw, 1), "<= 2.5x", warm <= 2.5 * max(raw, 1)),
    ("VmRSS after 20 warm runs vs after the first", f"{rss_after / 1024:.1f} MB vs {rss_first_warm / 1024:.1f} MB",
     rss_after / rss_first_warm, "within 5%", abs(rss_after / rss_first_warm - 1) <= 0.05),
]
print(f"deck: 200 slides, {charts:.0f} charts listed, reply {deck_bytes / 1e6:.1f} MB; pictures served 40 ms late")
print(f"VmRSS after the cold inspect: {rss_first / 1024:.1f} MB")
print(f"{'measure':46} {'figures':26} {'ratio':>7}  target")
for name, figures, ratio, target, ok in checks:
    print(f"{name:46} {figures:26} {ratio:7.2f}  {target:12} {'PASS' if ok else 'FAIL'}")
sys.exit(0 if all(ok for *_, ok in checks) and charts == 50 else 1)
EOF
