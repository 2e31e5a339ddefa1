# Shared by test.sh, run.sh and bench.sh: installs the packages of packages.txt that are missing and
# configures a build tree. Sourced, not run.

VS_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VS_JOBS=${VS_JOBS:-$(nproc)}
# Tests spend half their time waiting (on children, devices, timers): twice as many as there are
# cores keep the cores busy.
VS_TEST_JOBS=${VS_TEST_JOBS:-$((2 * VS_JOBS))}
# The compiler cache hashes paths relative to the checkout, so every clone shares its objects.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$VS_ROOT}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

vs_stage_start() { VS_STAGE_NAME=$1; VS_STAGE_T0=$(date +%s); echo "== $1"; }
vs_stage_end() { echo "== $VS_STAGE_NAME: $(( $(date +%s) - VS_STAGE_T0 )) s"; }

vs_install_packages() {
  local wanted missing=()
  wanted=$(grep -v '^\s*#' "$VS_ROOT/packages.txt" | awk 'NF {print $1}')
  for p in $wanted; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && { echo "all packages present"; return 0; }
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q || return 1
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# vs_configure <build dir> [cmake args...]
vs_configure() {
  local dir=$1; shift
  local launcher=()
  # A compiler cache, where the machine has one, shares objects between build trees.
  # It takes compiles that use a precompiled header only with these sloppiness settings.
  local ccache="env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;ccache"
  command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER="$ccache" -DCMAKE_CXX_COMPILER_LAUNCHER="$ccache")
  cmake -S "$VS_ROOT" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
}

# vs_report_retries <ctest output>: names the tests that failed once and passed when run again.
# Each is a race or a time limit to find, not a pass.
vs_report_retries() {
  local retried
  retried=$(sed -nE 's/^ +Test +#[0-9]+: ([^ ]+) \.* *Passed .*/\1/p' "$1" | sort -u)
  if [ -z "$retried" ]; then
    echo "== no test needed a second try"
  else
    echo "== passed only on their second try ($(echo "$retried" | wc -l)):"
    echo "$retried" | sed 's/^/     /'
  fi
}
