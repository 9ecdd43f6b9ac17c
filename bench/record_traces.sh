#!/bin/sh
# Records allocation traces of four real programs with the preloaded
# recorder and keeps, per program, the trace of its busiest process:
#
#   gxx      g++ -O2 compiling a generated C++ source (containers, strings)
#   gfortran gfortran -O2 compiling a generated Fortran source
#   pydict   python3 building 60 000 dictionaries
#   sqlite   python3 filling and querying an SQLite database in memory
#
# Usage: bench/record_traces.sh RECORDER.so OUTDIR [SCALE [NAMES]]
# SCALE (default 1) multiplies the size of every workload; 0.1 gives short
# traces for callgrind runs. NAMES (default all four) picks workloads. Prints the trace files it kept, one a line.
# Exit codes: 0 done, 1 a workload failed, 2 bad arguments.
set -eu

if [ $# -lt 2 ] || [ "${1:-}" = "--help" ]; then
  echo "usage: $0 RECORDER.so OUTDIR [SCALE]" >&2
  exit 2
fi
recorder=$(readlink -f "$1")
out=$2
scale=${3:-1}
names=" ${4:-gxx gfortran pydict sqlite} "
[ -f "$recorder" ] || { echo "$0: no recorder at $1" >&2; exit 2; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

n() { python3 -c "import sys; print(max(1, int($1 * float(sys.argv[1]))))" "$scale"; }

# Runs a command under the recorder; keeps the largest per-process trace.
record() {
  name=$1
  shift
  case "$names" in *" $name "*) ;; *) return 0 ;; esac
  rm -f "$work/$name".*
  VRX_ALLOC_TRACE="$work/$name" LD_PRELOAD="$recorder" "$@" >/dev/null
  biggest=$(ls -S "$work/$name".* | head -n 1)
  mv "$biggest" "$out/$name.trace"
  rm -f "$work/$name".*
  echo "$out/$name.trace"
}

# A C++ source: many small classes, container-heavy functions, templates.
functions=$(n 40)
python3 - "$functions" >"$work/gen.cpp" <<'EOF'
import sys
n = int(sys.argv[1])
print("#include <map>\n#include <string>\n#include <vector>\n#include <algorithm>")
print("template <class T> struct Box { T v; std::vector<T> all; T sum() const { T s{}; for (auto& x : all) s += x; return s + v; } };")
for i in range(n):
    print(f"struct R{i} {{ int a{i}; double b; std::string name; std::map<int, std::string> m; }};")
    print(f"double f{i}(std::vector<R{i}>& rs, int k) {{")
    print(f"  Box<double> b{{1.0 * k, {{}}}}; std::map<std::string, int> idx;")
    print(f"  for (auto& r : rs) {{ b.all.push_back(r.b + r.a{i}); idx[r.name] += k; }}")
    print(f"  std::sort(rs.begin(), rs.end(), [](const R{i}& x, const R{i}& y) {{ return x.b < y.b; }});")
    print(f"  return b.sum() + idx.size() + (k > 0 ? f{i}(rs, k - 1) : 0.0);")
    print("}")
EOF
record gxx g++ -O2 -c "$work/gen.cpp" -o "$work/gen.o"

# A Fortran source: modules of derived types and array-heavy routines.
routines=$(n 100)
python3 - "$routines" >"$work/gen.f90" <<'EOF'
import sys
n = int(sys.argv[1])
for m in range(0, n, 50):
    print(f"module m{m}\n  implicit none\n  type t{m}\n    real(8), allocatable :: x(:)\n    integer :: k\n  end type t{m}\ncontains")
    for i in range(m, min(n, m + 50)):
        print(f"  subroutine s{i}(a, b, n)\n    integer, intent(in) :: n\n    real(8), intent(inout) :: a(n), b(n)\n    integer :: j\n    type(t{m}) :: w")
        print(f"    allocate(w%x(n))\n    do j = 1, n\n      w%x(j) = a(j) * {i + 1}.0d0 + sin(b(j))\n      a(j) = a(j) + w%x(j) / (1.0d0 + b(j)**2)\n    end do")
        print(f"    where (a > 0) b = sqrt(a) + b\n    b = b + dot_product(a, b) / n\n    deallocate(w%x)\n  end subroutine s{i}")
    print(f"end module m{m}")
EOF
record gfortran gfortran -O2 -c "$work/gen.f90" -o "$work/gen_f.o" -J "$work"

# Python: 60 000 dictionaries (every object through malloc).
dicts=$(n 60000)
record pydict env PYTHONMALLOC=malloc python3 -c "
import random
random.seed(1)
rows = [{'id': i, 'name': 'n%d' % i, 'v': [random.random() for _ in range(5)], 'tag': {'k': i % 7}} for i in range($dicts)]
index = {}
for r in rows:
    index.setdefault(r['tag']['k'], []).append(r)
rows.sort(key=lambda r: r['v'][0])
del rows[::2]
print(len(rows), len(index))
"

# Python with SQLite: inserts, an index, queries, updates.
records=$(n 150000)
record sqlite env PYTHONMALLOC=malloc python3 -c "
import sqlite3
db = sqlite3.connect(':memory:')
db.execute('create table t (id integer primary key, name text, grp integer, val real)')
db.executemany('insert into t values (?, ?, ?, ?)', ((i, 'name%d' % i, i % 97, i * 0.5) for i in range($records)))
db.execute('create index g on t (grp)')
total = 0
for g in range(97):
    total += sum(r[0] for r in db.execute('select val from t where grp = ?', (g,)))
db.execute('update t set val = val * 2 where grp < 40')
print(total, db.execute('select count(*), avg(val) from t').fetchone())
"
