#pragma once

#include <CellBuilder.h>
#include <Vm.h>

#include <string>
#include <string_view>
#include <vector>

namespace quelt::tvm::test {

inline std::vector<std::uint8_t> hexBytes(std::string_view hex)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(std::uint8_t(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// A code cell from hex bytes and optional referenced cells.
inline CellRef codeCell(std::string_view hex, std::vector<CellRef> refs = {})
{
    walletcore::CellBuilder b;
    b.storeBytes(hexBytes(hex));
    for (auto &r : refs) {
        b.storeRef(r);
    }
    return b.build();
}

struct RunResult {
    int exitCode;
    std::int64_t gasUsed;
    std::vector<std::string> stack; // bottom first
};

inline RunResult runCode(const CellRef &code, std::vector<Value> input = {}, VmLimits limits = {})
{
    Stack stack;
    for (auto &v : input) {
        stack.push(v);
    }
    Vm vm(Slice(code), std::move(stack), limits);
    RunResult r;
    r.exitCode = vm.run();
    r.gasUsed = vm.gas().used();
    for (const Value &v : vm.stack().items()) {
        r.stack.push_back(v.toString());
    }
    return r;
}

inline RunResult runHex(std::string_view hex, std::vector<Value> input = {})
{
    return runCode(codeCell(hex), std::move(input));
}

} // namespace quelt::tvm::test
