#!/usr/bin/python3
# Independent check of fiat arithmetic with Python's decimal module: each
# input line is "a b" (two decimal texts); the output line is the exact
# product and that product rounded half away from zero to 5 digits.
import sys
from decimal import Decimal, ROUND_HALF_UP, getcontext

getcontext().prec = 1000
for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    a, b = line.split()
    product = Decimal(a) * Decimal(b)
    rounded = product.quantize(Decimal("0.00001"), rounding=ROUND_HALF_UP)
    print(format(product, "f"), format(rounded, "f"))
