// Time of @ton/core reading a bag of cells (its cells' hashes are computed
// as they are made) and giving the root's hash, warm, for comparison with
// the wallet core's own reader (bench/walletcore, which writes the same bag
// when QUELT_BENCH_BOC_OUT names a file).
//
//   node bench-boc.js BAG.boc [iterations]
'use strict';

const fs = require('fs');
const {Cell} = require('@ton/core');

const bag = fs.readFileSync(process.argv[2]);
const iterations = Number(process.argv[3] || 7);
const times = [];
for (let i = 0; i < iterations + 1; i++) {
    const start = process.hrtime.bigint();
    const [root] = Cell.fromBoc(bag);
    root.hash();
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (i > 0) times.push(ms); // the first run warms the JIT
}
times.sort((a, b) => a - b);
console.log(`${(bag.length / 1e6).toFixed(2)} MB bag of cells read and hashed: median ${times[times.length >> 1].toFixed(1)} ms`
    + ` (${times[0].toFixed(1)}–${times[times.length - 1].toFixed(1)} ms, ${iterations} runs)`);
