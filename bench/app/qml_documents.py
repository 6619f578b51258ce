# Loaded into gdb: writes the compiled QML document the engine is given for
# each document it loads, as `info symbol` names its unit, to the file named
# by QUELT_ORDER_DOCUMENTS. Documents load on the type loader's thread too,
# so the value is read at each return of the engine's look-up, on whichever
# thread it runs.
import os
import re

import gdb

LOOKUP = "QQmlMetaType::findCachedCompilationUnit"
log = open(os.environ["QUELT_ORDER_DOCUMENTS"], "a")


class Returns(gdb.Breakpoint):
    def stop(self):
        unit = int(gdb.parse_and_eval("$rax")) & 0xFFFFFFFFFFFFFFFF
        if unit:
            # The unit's first member points at the document's compiled data.
            data = int(gdb.parse_and_eval(f"*(unsigned long *){unit}")) & 0xFFFFFFFFFFFFFFFF
            log.write(gdb.execute(f"info symbol {data}", to_string=True).strip() + "\n")
            log.flush()
        return False


gdb.execute("break main")
gdb.execute("run")
code = gdb.execute(f"disassemble '{LOOKUP}(QUrl const&, QQmlMetaType::CachedUnitLookupError*)'", to_string=True)
for address in re.findall(r"^\s*(0x[0-9a-f]+)\s+<\+\d+>:\s+ret", code, re.M):
    Returns(f"*{address}", internal=True)
gdb.execute("continue")
