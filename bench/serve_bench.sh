#!/usr/bin/env bash
# dcc-serve on loopback under a bounded load (wrk: 2 threads, 8 connections,
# fixed duration), POST /v1/validate of each corpus certificate in schema
# mode and in mode all, next to the same schema check done by a Python
# service with xmlschema (schema loaded once) and by spawning
# `xmllint --noout --schema` per request. Prints requests per second and
# p50/p99 latency of each, and dcc-serve's throughput as a ratio of the
# Python service's. With a third argument, the dcc-serve program of another
# build (an earlier release, say) takes the same load in the same run, and
# its figures are printed beside.
#
#   bench/serve_bench.sh [build-folder] [seconds] [other-dcc-serve]
#
# Needs wrk and python3-xmlschema (Debian packages).
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
seconds=${2:-10}
other=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/corpus_cache.sh"
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
lay_corpus_cache "$work"
export CALYRA_DCC_RELEASE_URL=http://127.0.0.1:9/dcc/v{version}/dcc.xsd

wait_for() { for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return; sleep 0.1; done; }

"$build/dcc-serve" --listen 127.0.0.1:18080 2>/dev/null &
pids+=($!)
ports=(18080 18081 18082)
if [ -n "$other" ]; then
    "$other" --listen 127.0.0.1:18083 2>/dev/null &
    pids+=($!)
    ports+=(18083)
fi
/usr/bin/python3 "$here/serve_peer.py" xmlschema 18081 \
    3.1.1="$XDG_CACHE_HOME/Calyra/3.1.1/dcc.xsd" 3.1.2="$XDG_CACHE_HOME/Calyra/3.1.2/dcc.xsd" 2>/dev/null &
pids+=($!)
/usr/bin/python3 "$here/serve_peer.py" xmllint 18082 \
    3.1.1="$XDG_CACHE_HOME/Calyra/3.1.1/dcc.xsd" 3.1.2="$XDG_CACHE_HOME/Calyra/3.1.2/dcc.xsd" 2>/dev/null &
pids+=($!)
for port in "${ports[@]}"; do wait_for "$port"; done

# One wrk run: "requests/s p50_ms p99_ms".
load() {
    local url=$1 body=$2
    cat >"$work/post.lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/xml"
local file = io.open("$body", "rb")
wrk.body = file:read("*a")
file:close()
done = function(summary, latency, requests)
  io.write(string.format("RESULT %.1f %.2f %.2f\n", summary.requests / (summary.duration / 1e6),
                         latency:percentile(50) / 1000, latency:percentile(99) / 1000))
end
LUA
    wrk -t 2 -c 8 -d "${seconds}s" -s "$work/post.lua" "$url" | awk '/^RESULT/ {print $2, $3, $4}'
}

printf '%-44s %-22s %10s %8s %8s %8s\n' certificate service 'req/s' 'p50 ms' 'p99 ms' 'ratio'
for certificate in "$certificates"/*.xml; do
    name=$(basename "$certificate")
    read -r python_rate python_p50 python_p99 < <(load http://127.0.0.1:18081/v1/validate "$certificate")
    read -r xmllint_rate xmllint_p50 xmllint_p99 < <(load http://127.0.0.1:18082/v1/validate "$certificate")
    for mode in schema all; do
        read -r rate p50 p99 < <(load "http://127.0.0.1:18080/v1/validate?mode=$mode" "$certificate")
        printf '%-44s %-22s %10s %8s %8s %7.1fx\n' "$name" "dcc-serve $mode" "$rate" "$p50" "$p99" \
            "$(echo "$rate / $python_rate" | bc -l)"
        if [ -n "$other" ]; then
            read -r rate p50 p99 < <(load "http://127.0.0.1:18083/v1/validate?mode=$mode" "$certificate")
            printf '%-44s %-22s %10s %8s %8s %7.1fx\n' "$name" "other dcc-serve $mode" "$rate" "$p50" "$p99" \
                "$(echo "$rate / $python_rate" | bc -l)"
        fi
    done
    printf '%-44s %-22s %10s %8s %8s\n' "$name" "python xmlschema" "$python_rate" "$python_p50" "$python_p99"
    printf '%-44s %-22s %10s %8s %8s\n' "$name" "xmllint per request" "$xmllint_rate" "$xmllint_p50" "$xmllint_p99"
done
