#!/usr/bin/env bash
# Downloads one large file from a loopback nginx with the engine (tarrowind-fetch), curl and
# aria2c, several times each, and prints median wall time, throughput, CPU per GiB and peak RSS.
# Usage: bench/http_throughput.sh [size-in-MiB (2048)] [runs (3)]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
size_mib="${1:-2048}"
runs="${2:-3}"

need=()
command -v nginx >/dev/null || need+=(nginx)
command -v aria2c >/dev/null || need+=(aria2)
[ -x /usr/bin/time ] || need+=(time)
command -v curl >/dev/null || need+=(curl)
if [ "${#need[@]}" -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

fetch="${QV_FETCH:-$root/build/bench/tarrowind-fetch}"
if [ ! -x "$fetch" ]; then
  source "$root/scripts/build.sh"
  qv_build >/dev/null
fi

work="$(mktemp -d)"
pidfile="$work/nginx.pid"
cleanup() {
  [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/out" "$work/logs"
chmod 755 "$work" "$work/www"   # nginx workers run as an unprivileged user
head -c "$((size_mib * 1048576))" /dev/urandom > "$work/www/big.bin"
expected="$(sha256sum "$work/www/big.bin" | cut -d' ' -f1)"

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
cat > "$work/nginx.conf" <<CONF
worker_processes 2;
pid $pidfile;
error_log $work/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $work/logs;
  proxy_temp_path $work/logs;
  fastcgi_temp_path $work/logs;
  uwsgi_temp_path $work/logs;
  scgi_temp_path $work/logs;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work"
url="http://127.0.0.1:$port/big.bin"
for _ in $(seq 50); do curl -sf -o /dev/null -r 0-0 "$url" && break; sleep 0.1; done
curl -sf -o /dev/null -r 0-0 "$url" || { echo "nginx did not serve the file" >&2; cat "$work/logs/error.log" >&2; exit 1; }

declare -A median_s cpu_gib rss_kib
run_tool() {
  local name="$1"; shift
  local times=() cpus=() rsss=()
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"/*
    sync
    if ! /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >"$work/tool.log" 2>&1; then
      echo "$name failed:" >&2; tail -5 "$work/tool.log" >&2; exit 1
    fi
    local got; got="$(sha256sum "$work/out/big.bin" | cut -d' ' -f1)"
    if [ "$got" != "$expected" ]; then echo "$name: hash mismatch" >&2; exit 1; fi
    read -r e u s m < "$work/time.txt"
    times+=("$e"); cpus+=("$(echo "$u + $s" | bc -l)"); rsss+=("$m")
  done
  median_s[$name]="$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')"
  local cpu_med; cpu_med="$(printf '%s\n' "${cpus[@]}" | sort -g | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')"
  cpu_gib[$name]="$(echo "$cpu_med / ($size_mib / 1024)" | bc -l)"
  rss_kib[$name]="$(printf '%s\n' "${rsss[@]}" | sort -g | tail -1)"
}

run_tool engine "$fetch" "$url" "$work/out"
run_tool curl curl -sf -o "$work/out/big.bin" "$url"
run_tool aria2c aria2c -q -x16 -s16 --file-allocation=falloc -d "$work/out" -o big.bin "$url"

printf '\n%d MiB over loopback nginx, %d runs each (medians)\n' "$size_mib" "$runs"
printf '%-8s %10s %10s %14s %12s\n' tool seconds MiB/s "CPU s/GiB" "peak RSS MiB"
for t in engine curl aria2c; do
  printf '%-8s %10.2f %10.1f %14.2f %12.1f\n' "$t" "${median_s[$t]}" "$(echo "$size_mib / ${median_s[$t]}" | bc -l)" \
    "${cpu_gib[$t]}" "$(echo "${rss_kib[$t]} / 1024" | bc -l)"
done
for t in curl aria2c; do
  printf 'engine vs %-6s: speed x%.2f, CPU per GiB x%.2f\n' "$t" "$(echo "${median_s[$t]} / ${median_s[engine]}" | bc -l)" \
    "$(echo "${cpu_gib[engine]} / ${cpu_gib[$t]}" | bc -l)"
done
