/*
 * Builds the tuple through which a contract sees its surroundings. buildC7 appends the fields in a
 * fixed order, and later global versions only add to the end, so an index keeps its meaning across
 * versions. The helpers turn an address, an amount or a config parameter into a stack value; an
 * absent or unreadable parameter becomes null, which keeps its slot.
 */
#include "SmcContext.h"

#include "Builder.h"
#include "Continuation.h"
#include "Dictionary.h"

#include <Hashmap.h>

namespace quelt::tvm {

namespace {

Value addressSlice(const walletcore::StdAddress &address)
{
    Builder b;
    b.storeUint(2, 2); // addr_std
    b.storeBit(false); // no anycast
    // Going through 8 bits drops the sign extension: workchain -1 is stored as 255, not as a
    // 64-bit value with all bits set.
    b.storeUint(std::uint64_t(std::uint8_t(std::int8_t(address.workchain))), 8);
    b.storeBits(address.id, 256);
    return Value(Slice(b.finalize()));
}

// The value cell of one config parameter, or null.
CellRef configParam(const CellRef &config, std::uint32_t index)
{
    // A null result covers no config, no such key, a value without a reference and a dictionary
    // that fails to parse. The callback cannot stop the walk, so each lookup visits the whole
    // dictionary.
    if (!config) {
        return nullptr;
    }
    CellRef found;
    try {
        walletcore::readHashmap(config, 32, [&](const std::vector<std::uint8_t> &key, walletcore::CellSlice &value) {
            if (walletcore::hashmapKeyToUint(key, 32) == index && value.remainingRefs() > 0) {
                found = value.preloadRef();
            }
        });
    } catch (const std::exception &) {
        return nullptr;
    }
    return found;
}

Value paramSlice(const CellRef &config, std::uint32_t index)
{
    const CellRef cell = configParam(config, index);
    // The Slice constructor reads the cell's length at once, so a null cell must not reach it.
    return cell ? Value(Slice(cell)) : Value();
}

// Storage prices: the value of the first entry of the dictionary in param 18.
Value storagePrices(const CellRef &config)
{
    const CellRef cell = configParam(config, 18);
    if (!cell) {
        return Value();
    }
    Value result;
    try {
        walletcore::readHashmap(cell, 32, [&](const std::vector<std::uint8_t> &, walletcore::CellSlice &value) {
            // A non-null result marks that an entry has been taken; the walk goes on, so later
            // ones are passed over here.
            if (!result.isNull()) {
                return;
            }
            Builder b;
            // Copying the unread bits into a cell of their own makes the slice start at the value
            // instead of at the start of its dictionary cell.
            b.storeSliceBits(Slice(value.cell()), value.bitPosition(), value.remainingBits());
            result = Value(Slice(b.finalize()));
        });
    } catch (const std::exception &) {
        return Value();
    }
    return result;
}

Value currency(const Int257 &amount, const CellRef &extra = nullptr)
{
    return Value(makeTuple({Value(amount), extra ? Value(extra) : Value()}));
}

} // namespace

TupleRef SmcContext::buildC7() const
{
    Tuple params;
    // Ten fields are common to all versions; the steps at 4, 6 and 11 add 4, 3 and 1, which makes
    // 18.
    params.reserve(18);
    params.emplace_back(Int257(0x076ef1ea));
    params.emplace_back(Int257(0));                      // actions
    params.emplace_back(Int257(0));                      // messages sent
    params.emplace_back(Int257(std::int64_t(now)));
    params.emplace_back(Int257::fromUint64(blockLt));
    params.emplace_back(Int257::fromUint64(transLt));
    params.emplace_back(Int257::fromBits(randSeed, 256, false));
    params.push_back(currency(balance, extraCurrencies));
    params.push_back(addressSlice(address));
    params.push_back(config ? Value(config) : Value());
    if (globalVersion >= 4) {
        params.push_back(code ? Value(code) : Value());
        params.push_back(currency(incomingValue));
        params.emplace_back(storageFees);
        params.emplace_back(); // previous blocks
    }
    if (globalVersion >= 6) {
        // Reading the parameters walks the whole configuration: the answer
        // is kept for the last configuration seen on this thread.
        prepareValueRelease();
        thread_local walletcore::CellHash cachedHash{};
        thread_local TupleRef cachedUnpacked;
        const walletcore::CellHash hash = config ? config->hash() : walletcore::CellHash{};
        // Without a config the hash equals the initial cachedHash, so the null test is what forces
        // the first fill on a thread.
        if (!cachedUnpacked || hash != cachedHash) {
            Tuple unpacked;
            unpacked.push_back(storagePrices(config));
            for (std::uint32_t index : {19u, 20u, 21u, 24u, 25u, 43u}) {
                // Storage prices take index 0 and these follow in list order, so parameter 24 is
                // at index 4.
                unpacked.push_back(paramSlice(config, index));
            }
            cachedUnpacked = makeTuple(std::move(unpacked));
            // The hash is stored after the tuple is built, so an exception while building leaves
            // the earlier pair matched.
            cachedHash = hash;
        }
        params.push_back(Value(cachedUnpacked));
        params.emplace_back(Int257(0)); // due payment
        params.emplace_back();          // precompiled gas
    }
    if (globalVersion >= 11) {
        // The incoming message's parameters: none for a local run.
        // addr_none: the same cell for every run.
        static const CellRef kNoAddress = [] {
            Builder none;
            none.storeUint(0, 2);
            return none.finalize();
        }();
        Tuple inMsg{Value(Int257(0)), Value(Int257(0)), Value(Slice(kNoAddress)), Value(Int257(0)),
                    Value(Int257(0)), Value(Int257(0)), Value(Int257(0)), Value(Int257(0)), Value(), Value()};
        params.push_back(Value(makeTuple(std::move(inMsg))));
    }
    return makeTuple({Value(makeTuple(std::move(params)))});
}

} // namespace quelt::tvm
