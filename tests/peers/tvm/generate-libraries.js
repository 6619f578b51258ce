// Generates ordinary-transaction vectors of the library action and of the
// bounce-on-fail flag of reserves: an actor contract (it installs the action
// list in its body's first reference as its own) adds, republishes and
// removes libraries by their root and by their hash, in the basechain and in
// the masterchain, each step on the state the one before left (unless the
// step is marked as tried on the side); with invalid modes, missing
// libraries, failures after a change and +16 on failing actions. All run by
// the @ton/sandbox emulator with its default configuration.
//
//   node generate-libraries.js OUT.json
'use strict';

const {beginCell, storeOutList, contractAddress, toNano} = require('@ton/core');
const {actorCode, noAccount, VectorRecorder, generate} = require('./vector-recorder');

const L1 = beginCell().storeUint(0xdeadbeef, 32).endCell();
const L2 = beginCell().storeUint(0xcafe, 16).storeRef(beginCell().storeUint(5, 8).endCell()).endCell();
const L3 = beginCell().storeUint(0x1234, 16).endCell();
const byRef = (mode, library) => ({type: 'changeLibrary', mode, libRef: {type: 'ref', library}});
const byHash = (mode, library) => ({type: 'changeLibrary', mode, libRef: {type: 'hash', libHash: library.hash()}});
const reserve = (mode, coins) => ({type: 'reserve', mode, currency: {coins}});
const tooMuch = reserve(0, toNano('1000'));

// side: tried on the side, the chain goes on from the state before it.
const steps = [
    {name: 'add a private library by its root', actions: [byRef(1, L1)]},
    {name: 'add a public library by its root', actions: [byRef(2, L2)]},
    {name: 'make a library public by its hash', actions: [byHash(2, L1)]},
    {name: 'add by the hash of a missing library', actions: [byHash(1, L3)], side: true},
    {name: 'add by the hash of a missing library, +16', bounce: true, actions: [byHash(17, L3)], side: true},
    {name: 'remove a missing library', actions: [byHash(0, L3)], side: true},
    {name: 'mode 3', actions: [byRef(3, L3)], side: true},
    {name: 'mode 4', actions: [byRef(4, L3)], side: true},
    {name: 'mode 32', actions: [byRef(32, L3)], side: true},
    {name: 'mode 19, bounceable', bounce: true, actions: [byRef(19, L3)], side: true},
    {name: 'add a public library again as private', actions: [byRef(1, L2)]},
    {name: 'remove a library by its root', actions: [byRef(0, L1)]},
    {name: 'remove a library by its hash', actions: [byHash(0, L2)]},
    {name: 'add a library and set code', actions: [byRef(1, L1), {type: 'setCode', newCode: L2}], side: true},
    {name: 'add and remove in one list', actions: [byRef(2, L3), byHash(0, L3)]},
    {name: 'add, then a failing reserve', actions: [byRef(1, L3), tooMuch]},
    {name: 'add the same library twice', actions: [byRef(1, L1), byRef(1, L1)]},
    {name: 'make a library public by its root', actions: [byRef(2, L1)]},
    {name: 'make a library private by its hash', actions: [byHash(1, L1)]},
    {name: 'hash of a missing library, +16, bounceable', bounce: true, actions: [byHash(17, L2)], side: true},
    {name: 'remove a missing library with +16', bounce: true, actions: [byHash(16, L2)]},
    {name: 'add three', actions: [byRef(1, L2), byRef(2, L3), byRef(1, L1)]},
    {name: 'a change with +16, then a failing reserve', bounce: true, actions: [byRef(17, L2), tooMuch], side: true},
    {name: 'remove, then a failing reserve with +16', bounce: true,
     actions: [byHash(0, L1), reserve(16, toNano('1000'))], side: true},
    {name: 'add, then an invalid library action', actions: [byRef(1, L3), byRef(3, L1)], side: true},
    {name: 'set code, add, then fail', actions: [{type: 'setCode', newCode: L2}, byRef(2, L3), tooMuch], side: true},
    // Reserves with +16 bounce the inbound message when they fail.
    {name: 'failing reserve with +16', bounce: true, actions: [reserve(16, toNano('1000'))], side: true},
    {name: 'reserve +16 with a bad mode', bounce: true, actions: [reserve(24, 0n)], side: true},
    {name: 'reserve all but too much, +16', bounce: true, actions: [reserve(17, toNano('1000'))], side: true},
    {name: 'reserve +16+2, then a failing reserve', bounce: true,
     actions: [reserve(18, toNano('1000')), tooMuch], side: true},
    {name: 'reserve with mode 48', bounce: true, actions: [reserve(48, 0n)], side: true},
];

generate(async (out) => {
    const recorder = await VectorRecorder.create();
    const actorInit = {code: actorCode, data: beginCell().storeUint(1, 8).endCell()};
    // A refused message leaves the state as it was.
    const run = async (name, state, message) => (await recorder.run(name, state, message)) ?? state;

    for (const workchain of [0, -1]) {
        const actor = contractAddress(workchain, actorInit);
        const internal = (value, bounce, body, init) => recorder.internal(actor, value, bounce, body, init);
        let state = await run(`actor deploy (workchain ${workchain})`, noAccount,
            internal(toNano('20'), false, beginCell().storeRef(beginCell().endCell()).endCell(), actorInit));
        for (const s of steps) {
            const list = beginCell().store(storeOutList(s.actions)).endCell();
            const next = await run(`${s.name} (workchain ${workchain})`, state,
                internal(toNano('2'), s.bounce ?? false, beginCell().storeRef(list).endCell()));
            if (!s.side) state = next;
        }
    }
    recorder.write(out);
});
