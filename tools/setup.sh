# Shared set-up of run.sh and test.sh: Debian packages (only those missing), and the build folders.
# Sourced, not run.

KELO_PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev ccache pkg-config
  libwxgtk3.2-dev libglew-dev libglu1-mesa-dev libgl1-mesa-dri
  libgtest-dev libgmock-dev googletest libbenchmark-dev libembree-dev libcoin-dev libx11-dev zlib1g-dev
  xvfb xauth tango-icon-theme)

# One dpkg-query for the whole list: it prints a line for every package it knows and stays silent about
# the others, so a package is missing unless its line says it is installed.
kelo_missing_packages() {
  local -A installed=()
  local pkg status
  while read -r pkg status; do
    [[ $status == *" ok installed" ]] && installed[$pkg]=1
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "${KELO_PACKAGES[@]}" 2>/dev/null)
  local missing=()
  for pkg in "${KELO_PACKAGES[@]}"; do
    [ -n "${installed[$pkg]:-}" ] || missing+=("$pkg")
  done
  echo "${missing[@]}"
}

kelo_install_packages() {
  local missing
  missing=$(kelo_missing_packages)
  [ -z "$missing" ] && return 0
  echo "Installing missing packages: $missing"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Need root (or sudo) to install: $missing" >&2; return 1; }
    sudo="sudo"
  fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # shellcheck disable=SC2086
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

# Parallel build and test jobs: every core unless KELO_JOBS says otherwise (a shared machine).
kelo_jobs() { echo "${KELO_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# kelo_build <folder> [cmake options...]: configures the folder when it has not been configured with
# these options yet. Afterwards the build itself re-runs CMake when a CMakeLists.txt or the set of
# source files changes, so an unchanged tree costs no configure step.
kelo_build() {
  local dir=$1; shift
  local launcher=()
  if command -v ccache >/dev/null; then
    # In the launcher, so that every way of building (cmake --build, ninja) caches alike: paths relative
    # to the tree, so worktrees and clones share entries, and files with precompiled headers cached too.
    local ccache="env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=1;CCACHE_SLOPPINESS=pch_defines,time_macros;ccache"
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$ccache" -DCMAKE_C_COMPILER_LAUNCHER="$ccache")
  fi
  local options="${CC:-} ${CXX:-} ${launcher[*]} $*"
  local stamp="$dir/.kelo-configured"
  if [ -f "$dir/build.ninja" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$options" ]; then
    return 0
  fi
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@"
  else
    cmake -S . -B "$dir" "${launcher[@]}" "$@" >/dev/null
  fi
  printf '%s' "$options" >"$stamp"
}

# Starts a private Xvfb for this shell unless a display exists; exports DISPLAY. The server picks its own
# display number, and keeps running between clients: by default it resets whenever its last client
# leaves, and a test that connects during the reset fails to start.
kelo_start_xvfb() {
  if [ -n "${DISPLAY:-}" ]; then return 0; fi
  local fdfile
  fdfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fdfile" 2>/tmp/kelo-xvfb.log &
  KELO_XVFB_PID=$!
  local i
  for i in $(seq 1 100); do [ -s "$fdfile" ] && break; sleep 0.1; done
  if [ ! -s "$fdfile" ]; then echo "Xvfb did not start" >&2; return 1; fi
  export DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile"
}

kelo_stop_xvfb() {
  if [ -n "${KELO_XVFB_PID:-}" ]; then kill "$KELO_XVFB_PID" 2>/dev/null || true; fi
}
