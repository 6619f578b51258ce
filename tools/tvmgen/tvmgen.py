#!/usr/bin/python3
"""Generates the virtual machine's instruction decoding table.

Input: the codepage 0 instruction list (a JSON document with an
"instructions" array; each entry gives the mnemonic, the bytecode prefix in
hex, the operand layout, the documented gas and `since_version`).

Output (into --out-dir):
  Opcode.h         enum class Opcode, one value per instruction
  OpcodeTable.cpp  kOpcodeTable: for each instruction the range of 32-bit
                   left-aligned code windows it owns, the bits counted for
                   basic gas and the operand layout, sorted by range

A prefix ending in "_" drops its trailing zero bits and the one bit before
them. The first operand's documented range narrows the range an instruction
owns, so that "0i" with i >= 1 and "00" do not overlap; overlapping ranges
stop the generator.

--fixes names a JSON file of corrections checked against the reference
emulator: "since_version" overrides by mnemonic, and "add" lists instructions
(mnemonic, hex prefix, operands, since_version, optionally the operand range
it owns and the stack entries it needs) that the list lacks.

Each instruction also carries how many stack entries it needs before it
reads any (the fixed entries at the top of its documented inputs): with
fewer, it fails with a stack underflow before looking at their types.

Usage: tvmgen.py --input cp0.json [--fixes FIXES.json] --out-dir DIR
"""

import argparse
import json
import os
import re
import sys

WINDOW = 32


def prefix_bits(prefix):
    """Returns (value, length) of a hex prefix, honouring the "_" tag."""
    tagged = prefix.endswith('_')
    digits = prefix.rstrip('_')
    value = int(digits, 16) if digits else 0
    length = 4 * len(digits)
    if tagged:
        while length > 0 and value & 1 == 0:
            value >>= 1
            length -= 1
        if length == 0:
            raise ValueError('bad tagged prefix ' + prefix)
        value >>= 1
        length -= 1
    return value, length


# Names that collide with macros of the C and C++ headers.
RESERVED = {'NULL'}


def identifier(mnemonic):
    name = mnemonic.replace('-', 'MINUS_')
    if name in RESERVED:
        name += '_'
    if not re.match(r'^[A-Za-z_][A-Za-z0-9_]*$', name):
        raise ValueError('mnemonic is not an identifier: ' + mnemonic)
    return name


KINDS = {'uint': 'Uint', 'int': 'Int', 'ref': 'Ref', 'pushint_long': 'PushIntLong', 'subslice': 'Subslice'}


def operand_entry(op):
    kind = KINDS.get(op['type'])
    if kind is None:
        raise ValueError('unknown operand type ' + op['type'])
    return ('{OperandKind::%s, %d, %d, %d, %d, %d, %s}' % (
        kind,
        op.get('size', 0),
        op.get('bits_length_var_size', 0),
        op.get('bits_padding', 0),
        op.get('refs_length_var_size', 0),
        op.get('refs_add', 0),
        'true' if op.get('completion_tag') else 'false'))


def stack_inputs(ins):
    """The stack entries an instruction needs whatever its operands: the
    fixed entries at the top of its documented inputs, above any run of
    variable length."""
    if 'stack_inputs' in ins:
        return ins['stack_inputs']
    entries = ((ins.get('value_flow') or {}).get('inputs') or {}).get('stack') or []
    count = 0
    for entry in reversed(entries):
        if entry['type'] != 'simple':
            break
        count += 1
    return count


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--input', required=True)
    parser.add_argument('--fixes')
    parser.add_argument('--out-dir', required=True)
    args = parser.parse_args()

    with open(args.input, encoding='utf-8') as f:
        instructions = json.load(f)['instructions']
    if args.fixes:
        with open(args.fixes, encoding='utf-8') as f:
            fixes = json.load(f)
        since = fixes.get('since_version', {})
        for ins in instructions:
            if ins['mnemonic'] in since:
                ins['since_version'] = since.pop(ins['mnemonic'])
        if since:
            sys.exit('fixes name unknown instructions: ' + ', '.join(since))
        inputs = fixes.get('stack_inputs', {})
        for ins in instructions:
            if ins['mnemonic'] in inputs:
                ins['stack_inputs'] = inputs.pop(ins['mnemonic'])
        if inputs:
            sys.exit('fixes name unknown instructions: ' + ', '.join(inputs))
        for extra in fixes.get('add', []):
            code = {'prefix': extra['prefix'], 'operands': extra['operands']}
            if 'operands_range_check' in extra:
                code['operands_range_check'] = extra['operands_range_check']
            instructions.append({'mnemonic': extra['mnemonic'], 'since_version': extra['since_version'],
                                 'bytecode': code, 'stack_inputs': extra.get('stack_inputs', 0)})

    rows = []
    for ins in instructions:
        code = ins['bytecode']
        value, length = prefix_bits(code['prefix'])
        fixed = length
        for op in code['operands']:
            if op['type'] in ('uint', 'int'):
                fixed += op['size']
            elif op['type'] == 'pushint_long':
                fixed += 5
            elif op['type'] == 'subslice':
                fixed += op.get('refs_length_var_size', 0) + op['bits_length_var_size']
        lo, hi, ln = value, value + 1, length
        check = code.get('operands_range_check')
        if check:
            lo = (value << check['length']) | check['from']
            hi = (value << check['length']) + check['to'] + 1
            ln = length + check['length']
        if ln > WINDOW:
            raise ValueError('prefix too long: ' + ins['mnemonic'])
        start = lo << (WINDOW - ln)
        end = hi << (WINDOW - ln)
        rows.append(dict(name=identifier(ins['mnemonic']), mnemonic=ins['mnemonic'], start=start, end=end,
                         prefix_len=length, fixed=fixed, operands=code['operands'],
                         since=ins['since_version'], inputs=stack_inputs(ins)))

    # The list names one variable-width form like its constant-width twin:
    # the form without an immediate operand gets the _VAR suffix its
    # siblings carry.
    seen = {}
    for r in rows:
        if r['name'] in seen:
            other = seen[r['name']]
            plain = r if not r['operands'] else other
            if plain is (other if not other['operands'] else r) and (r['operands'] or other['operands']):
                plain['name'] += '_VAR'
            else:
                sys.exit('duplicate mnemonic ' + r['mnemonic'])
        seen[r['name']] = r

    by_range = sorted(rows, key=lambda r: r['start'])
    for r in rows:
        if r['end'] <= r['start']:
            sys.exit('empty range: ' + r['mnemonic'])
    for a, b in zip(by_range, by_range[1:]):
        if a['end'] > b['start']:
            sys.exit('overlapping instructions: %s and %s' % (a['mnemonic'], b['mnemonic']))

    os.makedirs(args.out_dir, exist_ok=True)
    header = ['// Generated by tools/tvmgen/tvmgen.py from the codepage 0 instruction list. Do not edit.',
              '#pragma once', '', '#include <cstdint>', '', 'namespace quelt::tvm {', '',
              'enum class Opcode : std::uint16_t {']
    for r in rows:
        header.append('    %s,' % r['name'])
    header += ['};', '', 'inline constexpr std::size_t kOpcodeCount = %d;' % len(rows), '',
               '} // namespace quelt::tvm', '']
    write(os.path.join(args.out_dir, 'Opcode.h'), '\n'.join(header))

    table = ['// Generated by tools/tvmgen/tvmgen.py from the codepage 0 instruction list. Do not edit.',
             '#include "OpcodeTable.h"', '', 'namespace quelt::tvm {', '',
             'const std::array<OpcodeInfo, kOpcodeCount> kOpcodeTable = {{']
    for r in by_range:
        ops = [operand_entry(op) for op in r['operands']]
        while len(ops) < 3:
            ops.append('{}')
        table.append('    {Opcode::%s, "%s", 0x%08xu, 0x%09xull, %d, %d, %d, %d, {{%s}}, %d},' % (
            r['name'], r['mnemonic'], r['start'], r['end'], r['prefix_len'], r['fixed'], len(r['operands']),
            r['since'], ', '.join(ops), r['inputs']))
    table += ['}};', '', '} // namespace quelt::tvm', '']
    write(os.path.join(args.out_dir, 'OpcodeTable.cpp'), '\n'.join(table))


def write(path, text):
    old = None
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            old = f.read()
    if old != text:
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)


if __name__ == '__main__':
    main()
