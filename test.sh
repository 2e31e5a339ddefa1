#!/usr/bin/env bash
# Installs what is needed, builds, runs every test, then the ThreadSanitizer and AddressSanitizer
# configurations.
set -uo pipefail
source "$(dirname "$0")/tools/setup.sh"
cd "$VS_ROOT"
T0=$(date +%s)
rc=0

vs_stage_start install
vs_install_packages || { echo "package installation failed"; exit 1; }
vs_stage_end

vs_stage_start configure
# The benchmarks (bench.sh builds them in Release) and line tables are of no use to this run: a
# sanitizer's report names the functions, and a tree with line tables gives the lines.
vs_configure build -DVS_BENCHMARKS=OFF -DVS_LINE_TABLES=OFF || exit 1
vs_stage_end

vs_stage_start build
vs_build build -j "$VS_JOBS" || exit 1
vs_stage_end

vs_stage_start tests
# A test that fails once is run once more and reported either way: a failure that does not repeat
# is a race to find, not a reason to drop the run: the stage ends with the names of such tests.
# Tests labelled alone run after this stage, beside the tsan build.
(cd build && ctest --output-on-failure -j "$VS_TEST_JOBS" -LE '^alone$' --timeout 300 --repeat until-pass:2) 2>&1 |
  tee build/ctest.log
[ "${PIPESTATUS[0]}" -eq 0 ] || rc=1
vs_report_retries build/ctest.log
vs_stage_end

vs_stage_start "tsan configure and build, beside the tests that run alone"
# A test that must have the machine to itself (the editor's road test) spends most of its time
# waiting on its windows, and left the cores four-fifths idle for two minutes. The build takes what
# it leaves at the lowest priority, which yields a core to the test's processes whenever they can run.
(cd build && ctest --output-on-failure -L '^alone$' --no-tests=ignore --timeout 300 --repeat until-pass:2 \
  > ctest-alone.log 2>&1) &
alone=$!
( renice -n 19 -p "$BASHPID" > /dev/null &&
  vs_configure build-tsan -DVS_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVS_LINE_TABLES=OFF &&
  vs_build build-tsan -j "$VS_JOBS" --target vs_tsan_tests ) || { kill "$alone"; exit 1; }
vs_stage_end

vs_stage_start "tests that run alone"
wait "$alone" || rc=1
cat build/ctest-alone.log
vs_report_retries build/ctest-alone.log
vs_stage_end

vs_stage_start "tsan tests"
# ThreadSanitizer needs the classic address-space layout on kernels with high ASLR entropy.
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  setarch "$(uname -m)" -R ctest --output-on-failure -j "$VS_TEST_JOBS" -L tsan --no-tests=ignore --timeout 300 --repeat until-pass:2) 2>&1 |
  tee build-tsan/ctest.log
[ "${PIPESTATUS[0]}" -eq 0 ] || rc=1
vs_report_retries build-tsan/ctest.log
vs_stage_end

vs_stage_start "asan configure and build"
vs_configure build-asan -DVS_SANITIZE=address -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVS_LINE_TABLES=OFF || exit 1
vs_build build-asan -j "$VS_JOBS" --target vs_asan_tests || exit 1
vs_stage_end

vs_stage_start "asan tests"
# Only the tests that parse outside input carry the label; the first report fails the test.
# intercept_tls_get_addr=0 keeps LeakSanitizer's tracer clear of a run time fault at exit (the tree's
# tests add it too; see VS_ASAN_RUN_OPTIONS in cmake/VsTargets.cmake).
(cd build-asan && ASAN_OPTIONS="abort_on_error=1 intercept_tls_get_addr=0 ${ASAN_OPTIONS:-}" \
  UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}" \
  ctest --output-on-failure -j "$VS_TEST_JOBS" -L asan --no-tests=ignore --timeout 300 --repeat until-pass:2) 2>&1 |
  tee build-asan/ctest.log
[ "${PIPESTATUS[0]}" -eq 0 ] || rc=1
vs_report_retries build-asan/ctest.log
vs_stage_end

echo "== total: $(( $(date +%s) - T0 )) s; result: $([ $rc -eq 0 ] && echo passed || echo FAILED)"
exit $rc
