// Random code for the virtual machine: the input is cut into up to four
// cells (a root and its references, nested as a chain) and run with a small
// gas limit and a random stack of integers. Every run must end with an exit
// code; sanitizers catch memory errors and undefined behaviour.
#include <Builder.h>
#include <Vm.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace quelt::tvm;

namespace {

CellRef cellFrom(const std::uint8_t *data, std::size_t size, std::vector<CellRef> refs)
{
    Builder b;
    const std::size_t bytes = std::min<std::size_t>(size, 127);
    for (std::size_t i = 0; i < bytes; ++i) {
        b.storeUint(data[i], 8);
    }
    for (auto &r : refs) {
        b.storeRef(r);
    }
    return b.finalize();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const unsigned cells = 1 + (data[0] & 3);
    const unsigned stackDepth = (data[0] >> 2) & 7;
    data += 1;
    size -= 1;
    // Split the rest evenly; the last piece becomes the root.
    const std::size_t piece = size / cells + 1;
    CellRef current;
    for (unsigned i = 0; i < cells && size > 0; ++i) {
        const std::size_t take = std::min(piece, size);
        std::vector<CellRef> refs;
        if (current) {
            refs.push_back(current);
            refs.push_back(current);
        }
        current = cellFrom(data + (size - take), take, refs);
        size -= take;
    }
    Stack stack;
    for (unsigned i = 0; i < stackDepth; ++i) {
        stack.push(Value(std::int64_t(i * 37) - 50));
    }
    VmLimits limits;
    limits.gasLimit = limits.gasMax = 200'000;
    limits.maxCellsCreated = 4096;
    Vm vm(Slice(current), std::move(stack), limits);
    (void)vm.run();
    return 0;
}
