// What the ordinary-transaction generators share: the @ton/sandbox emulator
// runs each inbound message on an account state and a recorder keeps the
// run as a vector (what went in, what came out, and a summary of the
// phases) in the shape the executor's vector tests read.
'use strict';

const fs = require('fs');
const {Address, Cell, beginCell, storeMessage, storeShardAccount, loadTransaction} = require('@ton/core');
const {Executor, defaultConfig} = require('@ton/sandbox');

// The block time of every run.
const NOW = 1765000000;

// An actor contract: it installs the action list in its body's first
// reference as its own.
const actorCode = beginCell().storeBuffer(Buffer.from('30d430ed55', 'hex')).endCell();
// Where inbound messages come from.
const faucet = Address.parse('-1:' + '11'.repeat(32));
// The state of an address that holds no account.
const noAccount = beginCell()
    .store(storeShardAccount({account: null, lastTransactionHash: 0n, lastTransactionLt: 0n})).endCell();

// A stack entry as the virtual machine's tests print it.
function describe(item) {
    switch (item.type) {
    case 'null': return 'null';
    case 'int': return item.value.toString();
    case 'nan': return 'NaN';
    case 'cell': return 'C{' + item.cell.hash().toString('hex') + '}';
    case 'slice': {
        const s = item.cell.beginParse();
        let bits = '';
        for (let i = 0; i < item.cell.bits.length; i++) bits += s.loadBit() ? '1' : '0';
        return 'CS{' + bits + (item.cell.refs.length ? ',' + item.cell.refs.length + ' refs' : '') + '}';
    }
    case 'builder': return 'BC{' + item.cell.bits.length + ' bits,' + item.cell.refs.length + ' refs}';
    case 'tuple': return '[' + item.items.map(describe).join(' ') + ']';
    default: throw new Error('unsupported stack item ' + item.type);
    }
}

function summarize(transaction, withStorage) {
    const tx = loadTransaction(Cell.fromBase64(transaction).beginParse());
    const d = tx.description;
    const summary = {
        totalFees: tx.totalFees.coins.toString(), outCount: tx.outMessagesCount, aborted: d.aborted,
        compute: d.computePhase.type === 'vm'
            ? {exit: d.computePhase.exitCode, gas: d.computePhase.gasUsed.toString(),
               gasFees: d.computePhase.gasFees.toString()}
            : {skipped: d.computePhase.reason},
        action: d.actionPhase ? {code: d.actionPhase.resultCode, skipped: d.actionPhase.skippedActions,
                                 fwd: String(d.actionPhase.totalFwdFees ?? 0n),
                                 fees: String(d.actionPhase.totalActionFees ?? 0n)} : null,
        bounce: d.bouncePhase ? d.bouncePhase.type : null,
    };
    if (withStorage) {
        summary.storage = d.storagePhase ? {collected: d.storagePhase.storageFeesCollected.toString(),
                                            due: String(d.storagePhase.storageFeesDue ?? ''),
                                            change: d.storagePhase.statusChange} : null;
    }
    return summary;
}

class VectorRecorder {
    // withStorage: the summaries also tell the storage phase.
    constructor(executor, {withStorage = false} = {}) {
        this.executor = executor;
        this.withStorage = withStorage;
        this.vectors = [];
        // The logical time of the last run; each run moves it on by 1000.
        this.lt = 1000000n;
    }

    static async create(options) {
        return new VectorRecorder(await Executor.create(), options);
    }

    // An internal message from the faucet, created at the current logical
    // time; flags go in its IHR fee field.
    internal(dest, value, bounce, body, init, flags = 0n) {
        return {info: {type: 'internal', src: faucet, dest, value: {coins: value}, bounce, bounced: false,
                       ihrDisabled: true, ihrFee: flags, forwardFee: 0n, createdLt: this.lt, createdAt: NOW},
                init, body};
    }

    // Runs `message` on `shardAccount` (a ShardAccount cell) and records it.
    // A configuration passed here is recorded with the vector; without one
    // the emulator's default runs. Gives the account's state after, or null
    // when the emulator refused the message.
    async run(name, shardAccount, message, config) {
        const msgCell = beginCell().store(storeMessage(message)).endCell();
        this.lt += 1000n;
        const args = {
            config: config ?? defaultConfig, libs: null, verbosity: 'short',
            shardAccount: shardAccount.toBoc().toString('base64'), message: msgCell, now: NOW, lt: this.lt,
            randomSeed: Buffer.alloc(32, 3), ignoreChksig: false, debugEnabled: false,
        };
        const res = await this.executor.runTransaction(args);
        const v = {name};
        if (config !== undefined) v.config = config;
        Object.assign(v, {shardAccount: args.shardAccount, message: msgCell.toBoc().toString('base64'), now: NOW,
                          lt: this.lt.toString(), ignoreChksig: false});
        if (!res.result.success) {
            v.error = res.result.error;
            this.vectors.push(v);
            return null;
        }
        v.transaction = res.result.transaction;
        v.newShardAccount = res.result.shardAccount;
        v.summary = summarize(res.result.transaction, this.withStorage);
        this.vectors.push(v);
        return Cell.fromBase64(res.result.shardAccount);
    }

    // Writes the vectors with the configuration they ran on.
    write(out, config = defaultConfig) {
        fs.writeFileSync(out, JSON.stringify({config, vectors: this.vectors}, null, 1));
        console.log(`${this.vectors.length} vectors, ${this.vectors.filter((v) => v.error).length} rejected`);
    }
}

// Runs a generator's main with the output path of its command line.
function generate(main) {
    main(process.argv[2]).catch((e) => { console.error(e); process.exit(1); });
}

module.exports = {NOW, actorCode, faucet, noAccount, VectorRecorder, generate, describe};
