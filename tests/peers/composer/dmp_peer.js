// Reads JSON pairs of texts on standard input, one per line, and writes the
// edit script of diff-match-patch (after its semantic clean-up) for each, one
// JSON line per pair: [[op, text], ...] with op -1 delete, 0 equal, 1 insert.
// A line is {"old": ..., "new": ..., "timeout": seconds}; 0 means no limit.
'use strict';
const DiffMatchPatch = require('diff-match-patch');
const readline = require('readline');

const lines = readline.createInterface({ input: process.stdin });
const out = [];
lines.on('line', (line) => {
  if (!line.trim()) return;
  const c = JSON.parse(line);
  const dmp = new DiffMatchPatch();
  dmp.Diff_Timeout = c.timeout || 0;
  const diffs = dmp.diff_main(c.old, c.new);
  dmp.diff_cleanupSemantic(diffs);
  out.push(JSON.stringify(diffs.map((d) => [d[0], d[1]])));
});
lines.on('close', () => process.stdout.write(out.join('\n') + '\n'));
