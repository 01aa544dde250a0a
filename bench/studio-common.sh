# Shared by the benchmark scripts that measure a running studio; sourced from
# the repository's root after `set -euo pipefail`.

# cli: STUDIO_CLI when it names an already built orvane-studio-cli, else a
# fresh benchmark build's.
if [ -n "${STUDIO_CLI:-}" ]; then
  cli="$(realpath "$STUDIO_CLI")"
else
  scripts/build build-bench -DORV_BENCH=ON -DORV_TESTS=OFF >/dev/null
  cli="$PWD/build-bench/bin/orvane-studio-cli"
fi

# work: a temporary folder with config/ and ws/ (ws is its real path), removed
# with the studio at exit.
work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/config" "$work/ws"
ws="$(realpath "$work/ws")"

# Starts `serve` on $ws with its own configuration folder and sets server_pid,
# url, port and token from the address it prints.
start_studio() {
  ORV_STUDIO_CONFIG="$work/config" "$cli" serve "$ws" --port 0 --no-open >"$work/out" 2>"$work/err" &
  server_pid=$!
  url=""
  for _ in $(seq 1 100); do
    url="$(sed -n 2p "$work/out")"
    [ -n "$url" ] && break
    sleep 0.1
  done
  [ -n "$url" ] || { echo "the server did not start: $(cat "$work/err")" >&2; exit 1; }
  port="$(sed -E 's#^http://127\.0\.0\.1:([0-9]+)/.*#\1#' <<<"$url")"
  token="$(sed -E 's/^.*#t=([0-9a-f]{32}).*$/\1/' <<<"$url")"
}
