#!/usr/bin/python3
"""Reads JSON pairs of texts on standard input, one per line, and writes the
edit script diff-match-patch finds for each (after its semantic clean-up),
one JSON line per pair: [[op, text], ...] with op -1 delete, 0 equal, 1 insert.

A line is {"old": ..., "new": ..., "timeout": seconds}; timeout 0 means no limit.
"""
import json
import sys

from diff_match_patch import diff_match_patch


def main():
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        case = json.loads(line)
        dmp = diff_match_patch()
        dmp.Diff_Timeout = case.get("timeout", 0)
        diffs = dmp.diff_main(case["old"], case["new"])
        if case.get("semantic", True):
            dmp.diff_cleanupSemantic(diffs)
        print(json.dumps([[op, text] for op, text in diffs], ensure_ascii=False))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
