#!/usr/bin/env python3
"""Writes the program's link order from profiles of its starts.

The functions of the program that ran come from callgrind's profiles (its
`ob=` and `fn=` lines, names demangled as `nm -C` writes them); the QML
documents it loaded from a debugger's log of the compiled units the QML
engine was given (`info symbol` of each unit's `qmlData`). Functions that ran
in every profile come first, the costliest first, then those of fewer runs,
then the documents' compiled units in the order they were loaded, then the
program's other read-only objects.
"""
import argparse, collections, os, re, subprocess, sys

def executed(profile, program):
    """Functions of `program` that ran, with their own cost, from one profile."""
    cost = collections.Counter()
    program = os.path.realpath(program)
    ob = None
    fn = None
    in_call = False
    with open(profile, errors="replace") as f:
        for line in f:
            if line.startswith("ob="):
                ob = os.path.realpath(line[3:].strip())
            elif line.startswith("fn="):
                fn = line[3:].strip() if ob == program else None
                in_call = False
                if fn:
                    cost.setdefault(fn, 0)
            elif line.startswith("calls="):
                in_call = True
            elif fn and line[:1].isdigit():
                if in_call:
                    in_call = False  # the inclusive cost of the call that follows
                    continue
                parts = line.split()
                if len(parts) >= 2:
                    cost[fn] += int(parts[1])
    return cost

def symbols(program):
    """Demangled name -> mangled names, from the symbol table."""
    plain = subprocess.run(["nm", "--defined-only", program], capture_output=True, text=True, check=True).stdout.splitlines()
    nice = subprocess.run(["nm", "--defined-only", "-C", program], capture_output=True, text=True, check=True).stdout.splitlines()
    names = collections.defaultdict(list)
    for a, b in zip(plain, nice):
        pa, pb = a.split(" ", 2), b.split(" ", 2)
        if len(pa) == 3 and len(pb) == 3 and pa[0] == pb[0]:
            names[pb[2]].append((pa[1], pa[2]))
    return names

def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--program", required=True, help="the profiled build of the program")
    ap.add_argument("--output", required=True)
    ap.add_argument("--documents", help="the compiled QML documents a start loaded, one `info symbol` line each")
    ap.add_argument("profiles", nargs="+")
    args = ap.parse_args()
    runs = [executed(p, args.program) for p in args.profiles]
    names = symbols(args.program)
    mangled = {m: nice for nice, found in names.items() for _, m in found}
    total = collections.Counter()
    seen_in = collections.Counter()
    for run in runs:
        for name, c in run.items():
            total[name] += c
            seen_in[name] += 1
    order = sorted(total, key=lambda n: (-seen_in[n], -total[n], n))
    out, units, missing = [], [], 0
    for name in order:
        # callgrind marks a function's recursive calls with 'N, and leaves a
        # few names as the symbol table spells them.
        name = re.sub(r"'\d+$", "", name)
        found = names.get(name) or (names.get(mangled[name]) if name in mangled else None)
        if not found:
            missing += 1
            continue
        out.extend(m for kind, m in found if kind in "tTWi")
    if args.documents:
        for line in open(args.documents):
            m = re.match(r"QmlCacheGeneratedCode::(_qt_qml_\w+)::qmlData in section", line)
            if m and m.group(1) not in units:
                units.append(m.group(1))
    # After the code, the compiled units of the QML documents a start loaded,
    # then every other read-only object: what is not listed is laid out last,
    # and that leaves the units of the documents no start loads at the end.
    for unit in units:
        out.extend(m for _, m in names.get(f"QmlCacheGeneratedCode::{unit}::qmlData", []))
    out.extend(m for found in names.values() for kind, m in found if kind in "rR" and not m.endswith("7qmlDataE"))
    seen = set()
    with open(args.output, "w") as f:
        for m in out:
            if m not in seen:
                seen.add(m)
                f.write(m + "\n")
    print(f"{len(seen)} symbols ({len(units)} QML documents), {missing} profiled names without a symbol", file=sys.stderr)

if __name__ == "__main__":
    main()
