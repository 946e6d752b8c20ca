# Shared set-up of run.sh and test.sh: Debian packages (only those missing), and the build folders.
# Sourced, not run.

KELO_PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev ccache pkg-config
  libwxgtk3.2-dev libglew-dev libglu1-mesa-dev libgl1-mesa-dri
  libgtest-dev libgmock-dev googletest libbenchmark-dev libx11-dev zlib1g-dev
  xvfb xauth)

kelo_missing_packages() {
  local missing=() pkg
  for pkg in "${KELO_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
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

kelo_jobs() { nproc 2>/dev/null || echo 2; }

# kelo_build <folder> [cmake options...]: configures (once) and builds.
kelo_build() {
  local dir=$1; shift
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@"
  else
    cmake -S . -B "$dir" "$@" >/dev/null
  fi
}

# Starts a private Xvfb for this shell unless a display exists; exports DISPLAY.
kelo_start_xvfb() {
  if [ -n "${DISPLAY:-}" ]; then return 0; fi
  local fdfile
  fdfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" 2>/tmp/kelo-xvfb.log &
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
