#!/bin/sh
# Runs each fuzzer of BUILD_DIR (built by `make fuzz`) for SECONDS on a copy of its seed corpus
# fuzz/corpus/<name>/, niced, one after the other; what crashes, hangs, leaks or runs slow is left
# in BUILD_DIR/fuzz/<name>/crashes/. With MERGE=1 the inputs the run found are merged into
# fuzz/corpus/<name>/ with libFuzzer's -merge=1, which adds only those that cover something the
# seeds there do not (the named seeds stay). Prints, per harness, the executions, the edges covered
# and the time it ran.
# Usage: fuzz/run_fuzzers.sh BUILD_DIR SECONDS MERGE [NAME...]   (no names: every harness)
set -u
build=$1 seconds=$2 merge=$3
shift 3
names=${*:-$(for h in fuzz/*_fuzz.cpp; do basename "$h" _fuzz.cpp; done)}
status=0
for name in $names; do
    dir=$build/fuzz/$name
    mkdir -p "$dir/corpus" "$dir/crashes"
    [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$dir/corpus/"
    echo "== fuzzing $name for $seconds s"
    start=$(date +%s)
    ( cd "$dir" && UBSAN_OPTIONS=print_stacktrace=1 nice -n 10 "../${name}_fuzzer" -max_total_time="$seconds" \
        -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=crashes/ corpus ) \
        > "$dir/fuzz.log" 2>&1 || status=1
    elapsed=$(( $(date +%s) - start ))
    tail -n 12 "$dir/fuzz.log"
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz.log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]*' "$dir/fuzz.log" | tail -n 1 | cut -d' ' -f2)
    echo "== $name: ${execs:-?} executions, ${cov:-?} edges covered, ${elapsed} s"
    if [ "$merge" = 1 ]; then
        before=$(ls "fuzz/corpus/$name" | wc -l)
        if ( cd "$dir" && "../${name}_fuzzer" -merge=1 -timeout=10 -rss_limit_mb=2048 \
                "$OLDPWD/fuzz/corpus/$name" corpus ) > "$dir/merge.log" 2>&1; then
            echo "== $name: $(( $(ls "fuzz/corpus/$name" | wc -l) - before )) inputs of new coverage merged into" \
                 "fuzz/corpus/$name/, now $(du -sk --apparent-size "fuzz/corpus/$name" | cut -f1) KB"
        else
            echo "== $name: merge failed (log in $dir/merge.log)"
            status=1
        fi
    fi
    found=$(ls "$dir/crashes" | wc -l)
    echo "== $name: $found input(s) that crashed, hung, leaked or ran slow, of this run and earlier ones," \
         "in $dir/crashes/; log in $dir/fuzz.log"
done
exit $status
