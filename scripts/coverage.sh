#!/usr/bin/env bash
# Builds the native suite with --coverage in build-coverage/, runs it, and
# prints for each file that places and keeps a file how many of its lines
# and branches the suite reached: a report for the developers, not a gate
# (its status is the suite's, whatever the figures).
#
#   scripts/coverage.sh           the files below
#   scripts/coverage.sh FILE...   these files instead (repo paths)
#
# The figures come from gcov's JSON, per object: the shipped kestra-cmd,
# each test build of it (a build without unnamed files, the paused
# builds), and the host library that kestra and the unit tests link.  As
# the report of branches is about the code's own choices, it leaves out
# the branches gcov marks as a throw's (the library's allocations) and
# those on lines that hold no statement of their own (a closing brace,
# where the compiler runs destructors).  "any build" counts a branch as
# reached when one build of the file reached it.
#
# Some tests run the programs as another user, who could not write the
# superuser's counts files (and libgcov's complaint would spoil the
# messages those tests compare): a first run of the suite makes every
# counts file, gcov-tool sets their counts to zero, and the files and their
# directories are opened to every user before the run that is reported.
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-coverage"
jobs=$(nproc 2>/dev/null || echo 2)
files=("$@")
[ "${#files[@]}" -gt 0 ] || files=(tools/kestra-cmd/file_writer.cc tools/kestra-cmd/copy_command.cc
                                  host/posix/keep_posix.cc host/posix/host_plan.cc
                                  host/posix/plan_store.cc)

command -v gcov >/dev/null || { echo "coverage.sh: gcov is not installed" >&2; exit 2; }
command -v gcov-tool >/dev/null || { echo "coverage.sh: gcov-tool is not installed" >&2; exit 2; }
command -v python3 >/dev/null || { echo "coverage.sh: python3 is not installed" >&2; exit 2; }

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKESTRA_STATIC=OFF \
    "-DCMAKE_CXX_FLAGS=--coverage" "-DCMAKE_EXE_LINKER_FLAGS=--coverage" >/dev/null &&
    cmake --build "$build" -j "$jobs" >/dev/null || { echo "coverage.sh: the build failed" >&2; exit 2; }

find "$build" -name '*.gcda' -delete
echo "== the suite, to make the counts files"
ctest --test-dir "$build" -j "$jobs" >/dev/null 2>&1
zero=$(mktemp -d)
while IFS= read -r -d '' counts; do
    rm -rf "$zero/in" "$zero/out" && mkdir "$zero/in" && cp "$counts" "$zero/in/" &&
        gcov-tool rewrite -s 0 -o "$zero/out" "$zero/in" >/dev/null &&
        cp "$zero/out/$(basename "$counts")" "$counts" ||
        { echo "coverage.sh: gcov-tool could not empty $counts" >&2; exit 2; }
    chmod a+rw "$counts"
    chmod a+rwx "$(dirname "$counts")"
done < <(find "$build" -name '*.gcda' -print0)
rm -rf "$zero"
echo "== the suite, counted"
ctest --test-dir "$build" -j "$jobs" 2>&1 | grep -E 'tests passed|tests failed|\(Failed\)'
status=${PIPESTATUS[0]}

objects=()
for f in "${files[@]}"; do
    while IFS= read -r o; do objects+=("$o"); done < <(find "$build" -name "$(basename "$f").gcda" | sort)
done
counts=$(mktemp)
trap 'rm -f "$counts"' EXIT
(cd "$build" && for o in "${objects[@]}"; do gcov -j -t -b "$o" 2>/dev/null; echo; done) >"$counts"
python3 - "$top" "$counts" "${files[@]}" <<'PY'
import json, re, sys

top, counts, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
text = open(counts).read()
docs, dec, i = [], json.JSONDecoder(), 0
while True:
    while i < len(text) and text[i].isspace():
        i += 1
    if i >= len(text):
        break
    doc, i = dec.raw_decode(text, i)
    docs.append(doc)

def no_statement(path):
    """Lines that hold no statement of their own: braces, parentheses, comments."""
    out, in_comment = set(), False
    for n, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
        s = line
        if in_comment:
            if "*/" in s:
                s, in_comment = s.split("*/", 1)[1], False
            else:
                out.add(n)
                continue
        s = re.sub(r"/\*.*?\*/", "", s)
        if "/*" in s:
            s, in_comment = s.split("/*", 1)[0], True
        s = s.split("//", 1)[0]
        if re.fullmatch(r"[\s{}();]*", s):
            out.add(n)
    return out

rows, union = [], {}
for doc in docs:
    obj = doc.get("data_file", "?")
    for f in doc["files"]:
        path = f["file"]
        rel = path[len(top) + 1:] if path.startswith(top + "/") else path
        if rel not in wanted:
            continue
        skip = no_statement(path)
        lines = f["lines"]
        ln_all = len(lines)
        ln_hit = sum(1 for l in lines if l["count"] > 0)
        br_all = br_hit = 0
        u = union.setdefault(rel, {})
        for l in lines:
            if l["line_number"] in skip:
                continue
            for k, b in enumerate(l.get("branches", [])):
                if b.get("throw"):
                    continue
                br_all += 1
                br_hit += b["count"] > 0
                key = (l["line_number"], len(l["branches"]), k)
                u[key] = u.get(key, False) or b["count"] > 0
        build_name = obj.split("/CMakeFiles/", 1)[-1].split(".dir/", 1)[0]
        rows.append((rel, build_name, ln_hit, ln_all, br_hit, br_all))

def pct(a, b):
    return "%5.1f %%" % (100.0 * a / b) if b else "    - "

print("%-36s %-26s %18s %18s" % ("file", "build", "lines", "branches"))
for rel in wanted:
    for r in [r for r in rows if r[0] == rel]:
        print("%-36s %-26s %8s %9s %8s %9s" % (r[0], r[1], pct(r[2], r[3]), "%d/%d" % (r[2], r[3]),
                                                pct(r[4], r[5]), "%d/%d" % (r[4], r[5])))
    u = union.get(rel, {})
    if len([r for r in rows if r[0] == rel]) > 1:
        hit = sum(1 for v in u.values() if v)
        print("%-36s %-26s %18s %8s %9s" % (rel, "any build", "", pct(hit, len(u)), "%d/%d" % (hit, len(u))))
    if not any(r[0] == rel for r in rows):
        print("%-36s no counts (not built, or never run)" % rel)
PY
exit "$status"
