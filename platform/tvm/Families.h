#pragma once

namespace quelt::tvm {

// Each instruction family registers its handlers with the machine.
void registerStackOps();
void registerTupleOps();
void registerConstOps();
void registerArithOps();
void registerDivOps();
void registerCompareOps();
void registerCellOps();
void registerSliceOps();
void registerControlOps();
void registerExceptionOps();
void registerAppOps();
void registerCryptoOps();
void registerDictOps();
void registerMessageOps();
void registerFeeOps();
void registerRunVmOps();

} // namespace quelt::tvm
