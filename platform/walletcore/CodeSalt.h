#pragma once

// The salt of compiled contract code. Contracts compiled with a function
// selector that reserves a reference for it carry an arbitrary cell (the
// salt) inside their code, so one contract source yields a distinct code
// hash per salt (for example one per owner). Four selector layouts exist,
// told apart by the bits of the code's root cell:
//  - the old C++ selector: the salt is the root's third reference;
//  - the old Solidity selector: no room for a salt;
//  - the new selector: its first reference is the private-function
//    selector, which holds a presence bit and optional dictionary, the
//    compiler version and then the salt as its next references;
//  - the "mycode" selector: a new selector in its second reference.
// Texts are base64 bags of cells, hashes lower-case hex. Unknown layouts
// and the old Solidity selector throw NotSupported; broken code throws
// WalletCoreError.

#include "Cell.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quelt::walletcore {

// The code with its salt set (replacing any salt it had).
CellRef setCodeSalt(const CellRef &code, const CellRef &salt);
// The code's salt; nullopt when it has none.
CellRef getCodeSalt(const CellRef &code);

// (salted code, its hash)
std::pair<std::string, std::string> setCodeSalt(std::string_view codeBoc, std::string_view saltBoc);
std::optional<std::string> getCodeSalt(std::string_view codeBoc);

} // namespace quelt::walletcore
