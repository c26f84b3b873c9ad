#!/usr/bin/env bash
# Tries the README as a stranger would, on machines that never saw the project:
#
#  1. a minimal Debian 12 (debootstrap --variant=minbase: no compiler, no X, no git), a
#     clone of this repository's HEAD in it, no display: scripts/run.sh alone must
#     install, build and start Velmora (its window is looked for on run.sh's own virtual
#     display); then the end-to-end tests (with --full: the whole scripts/test.sh), and
#     the README's package command;
#  2. a second fresh minbase root: `apt-get install ./velmora_*.deb`, Velmora started by
#     a normal user and by root under a virtual display, its window looked for;
#     /opt/velmora must be unchanged afterwards, and `apt-get remove velmora` must leave
#     nothing there.
#
#   scripts/check-fresh-machine.sh [--full] [--keep]
#
# Needs root (debootstrap, chroot, mounts). Debian packages come from the apt sources
# the host uses (read from /etc/apt at run time), through the host's package cache
# (/var/cache/apt/archives, linked into the roots); the bootstrapped base is kept as a
# tarball in $VELMORA_FRESH_CACHE (default /var/cache/velmora-fresh) and reused.
# Every mount lives in a private mount namespace, so none outlives the check, and the
# roots are removed at the end, failed or not (--keep leaves them for a look).
# Logs: build-fresh/*.log of this repository.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
self="$repo/scripts/check-fresh-machine.sh"
suite=bookworm
cache=${VELMORA_FRESH_CACHE:-/var/cache/velmora-fresh}
apt_cache=/var/cache/apt/archives
logs="$repo/build-fresh"
path_env="PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
# The host's own trust: its local certificate authorities (an intercepting proxy's, say)
# go into each root before its ca-certificates is installed, and Node.js (npm), which
# keeps a list of its own, is pointed at the system bundle that then holds them.
ca_env=()
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null || [ -n "${NODE_EXTRA_CA_CERTS:-}" ]; then
  ca_env=(NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt)
fi

die() { echo "check-fresh-machine: $*" >&2; exit 1; }
started=$SECONDS
stage() { echo "== $1 ($((SECONDS - started)) s in)"; }

# The host's Debian entries for this suite (and its -updates, -security), as one-line
# sources: "deb URI SUITE COMPONENTS". Other vendors' entries need keys a fresh
# machine lacks and are left out.
host_sources() {
  python3 - "$suite" <<'EOF'
import glob, re, sys
suite = sys.argv[1]
wanted = {suite, suite + "-updates", suite + "-security"}
entries = []
def add(types, uris, suites, comps):
    if "deb" not in types: return
    for u in uris:
        for s in suites:
            if s in wanted: entries.append((u, s, comps))
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try: lines = open(path).read().splitlines()
    except OSError: continue
    for line in lines:
        line = re.sub(r"\[[^]]*\]", " ", line.split("#")[0]).split()
        if len(line) >= 4: add([line[0]], [line[1]], [line[2]], line[3:])
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    for stanza in re.split(r"\n\s*\n", open(path).read()):
        fields = {}
        for line in stanza.splitlines():
            if line.startswith("#") or ":" not in line or line[0].isspace(): continue
            k, v = line.split(":", 1)
            fields[k.strip().lower()] = v.split()
        if fields.get("enabled", ["yes"])[0] == "no": continue
        add(fields.get("types", []), fields.get("uris", []), fields.get("suites", []), fields.get("components", []))
seen = set()
for u, s, c in entries:
    line = "deb %s %s %s" % (u, s, " ".join(c))
    if line not in seen:
        seen.add(line); print(line)
EOF
}

# ---- outside: checks, the base tarball, then everything else in a private namespace
outside() {
  [ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot and mounts); try: sudo $0 $*"
  local tool
  for tool in debootstrap unshare chroot flock git python3 tar; do
    command -v "$tool" >/dev/null || die "$tool is not installed (scripts/install-deps.sh installs it)"
  done
  [ "$(dpkg --print-architecture)" = amd64 ] || die "made for amd64 hosts"
  git -C "$repo" rev-parse --verify -q HEAD >/dev/null || die "$repo is not a git clone with a commit"
  if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
    echo "check-fresh-machine: note: uncommitted changes are not checked, only HEAD $(git -C "$repo" rev-parse --short HEAD)" >&2
  fi

  local sources mirror
  sources=$(host_sources)
  [ -n "$sources" ] || die "no Debian $suite entry in /etc/apt/sources.list*"
  mirror=$(awk -v s="$suite" '$3 == s { print $2; exit }' <<<"$sources")
  [ -n "$mirror" ] || die "no entry for the suite $suite itself in /etc/apt/sources.list*"

  mkdir -p "$cache" "$logs"
  local work
  work=$(mktemp -d /var/tmp/velmora-fresh.XXXXXX)
  # shellcheck disable=SC2064
  trap "remove_work '$work'" EXIT
  printf '%s\n' "$sources" >"$work/sources.list"

  local base="$cache/$suite-minbase-amd64.tar.gz"
  # One bootstrap at a time: a second check waits for the first one's tarball.
  exec 9>"$cache/.lock"
  flock 9
  if [ ! -s "$base" ]; then
    stage "bootstrapping a minbase $suite from the host's sources (kept as $base)"
    # In a mount namespace of its own: what it mounts in the new root goes with it.
    unshare --mount --propagation private \
      debootstrap --variant=minbase --cache-dir="$apt_cache" "$suite" "$work/base" "$mirror" \
      >"$logs/debootstrap.log" 2>&1 || { tail -20 "$logs/debootstrap.log" >&2; die "debootstrap failed, see $logs/debootstrap.log"; }
    # debootstrap's own device nodes and mounts stay out of the tarball.
    tar -C "$work/base" --one-file-system -czf "$base.part" . && mv "$base.part" "$base"
    rm -rf --one-file-system "$work/base"
  fi
  flock -u 9

  stage "running the check in a private mount namespace (work folder $work)"
  local status=0
  # In the background, so that a stop signal reaches this shell at once: it ends the
  # namespace and the EXIT trap cleans up. (unshare itself ignores INT and TERM, and the
  # namespace's first process takes only KILL from outside; the kernel then ends every
  # process in the namespace.)
  unshare --mount --propagation private --pid --fork --kill-child --mount-proc \
    bash "$self" --inside "$work" "$base" "$@" &
  namespace=$!
  trap 'end_namespace; echo "check-fresh-machine: interrupted; cleaning up" >&2; exit 130' INT
  trap 'end_namespace; echo "check-fresh-machine: stopped; cleaning up" >&2; exit 143' TERM
  wait "$namespace" || status=$?
  trap - INT TERM
  [ "$status" -eq 0 ] || die "failed (logs in $logs)"
  stage "fresh-machine check passed"
}

end_namespace() {
  local first
  first=$(cat "/proc/$namespace/task/$namespace/children" 2>/dev/null || true)
  [ -n "$first" ] && kill -KILL $first 2>/dev/null
  wait "$namespace" 2>/dev/null || true
}

remove_work() {
  local work=$1
  if [ "${keep:-0}" = 1 ]; then echo "kept: $work" >&2; return; fi
  # The namespace took its mounts with it; anything still mounted below is unmounted
  # before the folder goes, so the removal never reaches into a host folder.
  local m
  for m in $(awk -v w="$work/" 'index($2, w) == 1 { print $2 }' /proc/self/mounts | sort -r); do
    umount -l "$m" 2>/dev/null || true
  done
  rm -rf --one-file-system "$work"
}

# ---- inside the namespace
make_root() {
  local root=$1 base=$2 work=$3
  mkdir -p "$root"
  tar -C "$root" -xzf "$base"
  cp "$work/sources.list" "$root/etc/apt/sources.list"
  rm -f "$root"/etc/apt/sources.list.d/*
  # The host's fetch settings (e.g. snapshot validity), not its cache-cleaning ones.
  local f
  for f in /etc/apt/apt.conf.d/*; do
    [ -f "$f" ] && grep -q "Acquire::" "$f" && ! grep -q "Dir::Cache" "$f" && cp "$f" "$root/etc/apt/apt.conf.d/"
  done
  # No service starts inside a chroot (mariadb-server's postinst would try).
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  fi
  echo fresh >"$root/etc/hostname"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/run"
  # The host's package cache, as links: the root's apt keeps its own lock (a host or
  # another check installing at the same time never meets it), and what it downloads
  # goes back to the host's cache at the end (keep_downloads).
  # (The base's own copies, left there by debootstrap, make way.)
  local archives="$root/var/cache/apt/archives"
  mkdir -p "$archives/partial"
  find "$archives" -maxdepth 1 -name '*.deb' -delete
  find "$apt_cache" -maxdepth 1 -name '*.deb' -exec cp -l -t "$archives" {} + 2>/dev/null ||
    find "$apt_cache" -maxdepth 1 -name '*.deb' -exec cp -n -t "$archives" {} + ||
    die "cannot copy the host's package cache into $root"
}

keep_downloads() {
  local f
  for f in "$1"/var/cache/apt/archives/*.deb; do
    [ -e "$f" ] && [ ! -e "$apt_cache/${f##*/}" ] && { ln "$f" "$apt_cache/" 2>/dev/null || true; }
  done
  return 0
}

in_root() {
  local root=$1
  shift
  chroot "$root" env -i HOME=/root "$path_env" "${ca_env[@]}" LANG=C.UTF-8 "$@"
}

# Runs a step in the root with its output in a log; on failure shows the log's end.
step() {
  local name=$1 root=$2
  shift 2
  local t=$SECONDS status=0
  echo "-- $name"
  in_root "$root" "$@" >"$logs/$name.log" 2>&1 || status=$?
  echo "   $((SECONDS - t)) s"
  if [ "$status" -ne 0 ]; then
    tail -40 "$logs/$name.log" >&2
    die "$name failed with status $status (whole log: $logs/$name.log)"
  fi
}

# The pid of a running process of the root whose program is $2, or nothing.
pid_of() {
  local root=$1 exe=$2 p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] || continue
    # The link reads as seen from here: the root's path, then the program's in it.
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$root$exe" ] && { echo "${p#/proc/}"; return 0; }
  done
  return 0
}

# run.sh as the README gives it; Velmora must come up under its virtual display, with a
# window titled "Velmora" on it.
check_run_sh() {
  local root=$1 t=$SECONDS
  echo "-- run.sh"
  chroot "$root" env -i HOME=/root "$path_env" "${ca_env[@]}" LANG=C.UTF-8 setsid bash -c 'cd /root/velmora && exec scripts/run.sh' \
    >"$logs/run-sh.log" 2>&1 &
  local runner=$! pid=""
  while kill -0 "$runner" 2>/dev/null; do
    pid=$(pid_of "$root" /root/velmora/build/app/Velmora)
    [ -n "$pid" ] && break
    sleep 2
  done
  if [ -z "$pid" ]; then
    tail -40 "$logs/run-sh.log" >&2
    die "run.sh ended without starting Velmora (whole log: $logs/run-sh.log)"
  fi
  echo "   installed and built in $((SECONDS - t)) s"
  grep -q "No display is set" "$logs/run-sh.log" || die "run.sh did not say that it starts a virtual display"
  local display xauth found=""
  display=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^DISPLAY=//p')
  xauth=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^XAUTHORITY=//p')
  local i
  for i in $(seq 60); do
    found=$(in_root "$root" DISPLAY="$display" XAUTHORITY="$xauth" \
      xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null || true)
    [ -n "$found" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 1
  done
  kill -- "-$runner" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  [ -n "$found" ] || { tail -40 "$logs/run-sh.log" >&2; die "no window titled Velmora from run.sh (log: $logs/run-sh.log)"; }
  echo "   window up in $((SECONDS - t)) s from the start"
}

# A listing of every file under /opt/velmora with its mode and content digest.
opt_listing() {
  in_root "$1" sh -c 'cd /opt/velmora && find . -printf "%p %y %m\n" | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum'
}

# The installed program, started under a virtual display as $2; its window must show.
check_installed_start() {
  local root=$1 user=$2 home=$3
  echo "-- installed Velmora started by $user"
  chroot "$root" runuser -u "$user" -- env -i HOME="$home" "$path_env" LANG=C.UTF-8 USER="$user" \
    xvfb-run -a sh -c '
      velmora >"$HOME/velmora.log" 2>&1 & pid=$!
      for i in $(seq 60); do
        if xdotool search --onlyvisible --name "^Velmora\$" >/dev/null 2>&1; then
          echo "window up after $i s"; kill $pid; wait $pid; exit 0
        fi
        kill -0 $pid 2>/dev/null || break
        sleep 1
      done
      echo "no window titled Velmora; its output:"; tail -20 "$HOME/velmora.log"; kill $pid 2>/dev/null; exit 1' \
    >"$logs/installed-$user.log" 2>&1 || { cat "$logs/installed-$user.log" >&2; die "the installed Velmora did not show its window for $user"; }
  sed 's/^/   /' "$logs/installed-$user.log"
}

inside() {
  local work=$1 base=$2
  shift 2
  local full=0
  for a in "$@"; do
    case "$a" in --full) full=1 ;; --keep) ;; *) die "unknown argument $a" ;; esac
  done

  stage "first root: the README's commands"
  local build="$work/build-root"
  make_root "$build" "$base" "$work"
  git clone -q --no-hardlinks "$repo" "$build/root/velmora"
  check_run_sh "$build"
  if [ "$full" = 1 ]; then
    step test-sh "$build" bash -c 'cd /root/velmora && scripts/test.sh'
  else
    step e2e "$build" bash -c 'cd /root/velmora && ctest --test-dir build -L e2e --output-on-failure --timeout 600 --repeat until-pass:2'
  fi
  step package "$build" bash -c 'cd /root/velmora && cmake --build build --target package'
  local deb
  deb=$(ls "$build"/root/velmora/build/velmora_*_amd64.deb 2>/dev/null | head -1)
  [ -n "$deb" ] || die "the package command wrote no build/velmora_*_amd64.deb"
  cp "$deb" "$work/"
  deb=$(basename "$deb")
  keep_downloads "$build"

  stage "second root: installing $deb"
  local target="$work/install-root"
  make_root "$target" "$base" "$work"
  cp "$work/$deb" "$target/root/"
  step apt-update "$target" apt-get update -q
  step install-package "$target" sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -q /root/$deb"
  local before
  before=$(opt_listing "$target")
  # What the check itself needs to see a window; nothing of it touches /opt.
  step install-display "$target" sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends xvfb xauth xdotool'
  step add-user "$target" useradd -m -s /bin/bash accountant
  check_installed_start "$target" accountant /home/accountant
  check_installed_start "$target" root /root
  [ "$(opt_listing "$target")" = "$before" ] || {
    diff <(echo "$before") <(opt_listing "$target") >&2 || true
    die "/opt/velmora changed while Velmora ran"
  }
  echo "-- /opt/velmora unchanged"
  step remove-package "$target" sh -c 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -q velmora'
  if [ -e "$target/opt/velmora" ]; then
    find "$target/opt/velmora" | head -20 >&2
    die "apt-get remove left /opt/velmora behind"
  fi
  echo "-- apt-get remove left nothing in /opt/velmora"
}

keep=0
for a in "$@"; do [ "$a" = --keep ] && keep=1; done
if [ "${1:-}" = --inside ]; then
  shift
  inside "$@"
else
  outside "$@"
fi
