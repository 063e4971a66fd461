#!/usr/bin/env bash
# Downloads one large file from a loopback nginx with the engine (tarrowind-fetch), curl and
# aria2c, several times each, and prints median wall time, throughput, CPU per GiB and peak RSS.
# Usage: bench/http_throughput.sh [--tls] [size-in-MiB (2048)] [runs (3)]
# --tls (or QV_BENCH_TLS=1): nginx serves HTTPS, TLS 1.3 only, with a server certificate signed by
# a certificate authority the script makes with openssl in its temporary folder; the engine
# (--cacert), curl (--cacert, --http1.1 like the engine) and aria2c (--ca-certificate) are each
# told to trust that authority. The system's trust store is never touched.
# QV_FETCH=path runs another build of tarrowind-fetch (e.g. an older commit's, to compare).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tls="${QV_BENCH_TLS:-0}"
if [ "${1:-}" = "--tls" ]; then tls=1; shift; fi
size_mib="${1:-2048}"
runs="${2:-3}"

need=()
command -v nginx >/dev/null || need+=(nginx)
command -v aria2c >/dev/null || need+=(aria2)
[ -x /usr/bin/time ] || need+=(time)
command -v curl >/dev/null || need+=(curl)
command -v bc >/dev/null || need+=(bc)
[ "$tls" = 1 ] && ! command -v openssl >/dev/null && need+=(openssl)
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

# A throwaway authority and a server certificate for 127.0.0.1 it signed; nothing else trusts them.
listen_extra=""
server_tls=""
engine_tls=()
curl_tls=()
aria_tls=()
scheme=http
if [ "$tls" = 1 ]; then
  scheme=https
  mkdir -p "$work/tls"
  (
    cd "$work/tls"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
      -subj "/CN=Tarrowind benchmark CA" -keyout ca.key -out ca.crt \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
      -subj "/CN=127.0.0.1" -keyout server.key -out server.csr
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' > server.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
      -extfile server.ext -out server.crt
  ) >"$work/logs/openssl.log" 2>&1 || { echo "openssl could not make the certificates" >&2; cat "$work/logs/openssl.log" >&2; exit 1; }
  chmod 644 "$work/tls/server.key"   # read by nginx's master before it drops privileges
  listen_extra=" ssl"
  server_tls="ssl_certificate $work/tls/server.crt;
    ssl_certificate_key $work/tls/server.key;
    ssl_protocols TLSv1.3;"
  engine_tls=(--cacert "$work/tls/ca.crt")
  curl_tls=(--cacert "$work/tls/ca.crt" --http1.1)
  aria_tls=(--ca-certificate="$work/tls/ca.crt")
fi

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
    listen 127.0.0.1:$port$listen_extra;
    root $work/www;
    $server_tls
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work"
url="$scheme://127.0.0.1:$port/big.bin"
for _ in $(seq 50); do curl -sf "${curl_tls[@]}" -o /dev/null -r 0-0 "$url" && break; sleep 0.1; done
curl -sf "${curl_tls[@]}" -o /dev/null -r 0-0 "$url" || { echo "nginx did not serve the file" >&2; cat "$work/logs/error.log" >&2; exit 1; }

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

run_tool engine "$fetch" "$url" "$work/out" "${engine_tls[@]}"
run_tool curl curl -sf "${curl_tls[@]}" -o "$work/out/big.bin" "$url"
run_tool aria2c aria2c -q -x16 -s16 --file-allocation=falloc "${aria_tls[@]}" -d "$work/out" -o big.bin "$url"

over="loopback nginx"
[ "$tls" = 1 ] && over="loopback nginx, HTTPS (TLS 1.3)"
printf '\n%d MiB over %s, %d runs each (medians)\n' "$size_mib" "$over" "$runs"
printf '%-8s %10s %10s %14s %12s\n' tool seconds MiB/s "CPU s/GiB" "peak RSS MiB"
for t in engine curl aria2c; do
  printf '%-8s %10.2f %10.1f %14.2f %12.1f\n' "$t" "${median_s[$t]}" "$(echo "$size_mib / ${median_s[$t]}" | bc -l)" \
    "${cpu_gib[$t]}" "$(echo "${rss_kib[$t]} / 1024" | bc -l)"
done
for t in curl aria2c; do
  printf 'engine vs %-6s: speed x%.2f, CPU per GiB x%.2f\n' "$t" "$(echo "${median_s[$t]} / ${median_s[engine]}" | bc -l)" \
    "$(echo "${cpu_gib[engine]} / ${cpu_gib[$t]}" | bc -l)"
done
