#!/usr/bin/env python3
"""Turns the instruction table into the sources the assembler is built from.

Writes, into the output directory:
  asm/InstructionFacts.h    the row count, the operand words with their type masks and the
                            parameter-type candidates, for the assembler's own code
  asm/InstructionTable.inc  the rows as a C++ array indexed by row number
  asm/ParsedRows.inc        every row parsed (size word, operand types, template words, the next
                            form of its mnemonic), and the mnemonic index sorted without regard
                            to case: the instruction set is built from these without parsing
  asm/Intrinsics.h          one instruction method per row and accepted operand form
  asm/MethodList.inc        the same methods as data, for tests and tools
  asm/MethodCalls.inc       a call of every method by name, for tests

Usage: gen_instructions.py TABLE OUTDIR
"""
import os
import sys

ROWS = 1257

# The operand types by name and their masks. One type fits another when its bits are a
# subset of the other's: AL fits REG8, REG8 fits R_M8, an 8-bit immediate fits every immediate.
OPERAND_TYPES = [
    ('VOID', 0x1), ('ONE', 0x2), ('IMM', 0x7E), ('IMM8', 0x16), ('IMM16', 0x36), ('IMM32', 0x7E),
    ('REF', 0x8), ('AL', 0x80), ('AX', 0x200), ('EAX', 0x1000), ('DX', 0x400), ('CL', 0x100),
    ('CX', 0x800), ('ECX', 0x2000), ('ST0', 0x4000), ('REG8', 0x180), ('REG16', 0xE00),
    ('REG32', 0x3000), ('FPUREG', 0xC000), ('MMREG', 0x10000), ('XMMREG', 0x20000),
    ('MEM', 0x7C0000), ('MEM8', 0x40000), ('MEM16', 0x80000), ('MEM32', 0x100000),
    ('MEM64', 0x200000), ('MEM128', 0x400000), ('R_M8', 0x40180), ('R_M16', 0x80E00),
    ('R_M32', 0x103000), ('R_M64', 0x210000), ('R_M128', 0x420000), ('XMM32', 0x120000),
    ('XMM64', 0x220000), ('STR', 0x800008),
]
TYPE = dict(OPERAND_TYPES)

# The kinds the operand tests ask about, as the union of their types' masks.
KINDS = [
    ('kImmediateKind', ['IMM']),
    ('kRegisterKind', ['REG8', 'REG16', 'REG32', 'FPUREG', 'MMREG', 'XMMREG']),
    ('kMemoryKind', ['MEM']),
    ('kRegOrMemKind', ['REG8', 'REG16', 'REG32', 'FPUREG', 'MMREG', 'XMMREG', 'MEM']),
    ('kTextKind', ['STR']),
]


def kind_mask(names):
    mask = 0
    for n in names:
        mask |= TYPE[n]
    return mask


# Operand words of the syntax column and the types they stand for.
OPERAND_WORDS = {
    '': TYPE['VOID'], '1': TYPE['ONE'], 'imm': TYPE['IMM'], 'imm8': TYPE['IMM8'],
    'imm16': TYPE['IMM16'], 'imm32': TYPE['IMM32'], 'al': TYPE['AL'], 'ax': TYPE['AX'],
    'eax': TYPE['EAX'], 'dx': TYPE['DX'], 'cl': TYPE['CL'], 'cx': TYPE['CX'], 'ecx': TYPE['ECX'],
    'st0': TYPE['ST0'], 'reg8': TYPE['REG8'], 'reg16': TYPE['REG16'], 'reg32': TYPE['REG32'],
    'fpureg': TYPE['FPUREG'], 'mmreg': TYPE['MMREG'], 'xmmreg': TYPE['XMMREG'], 'mem': TYPE['MEM'],
    'mem8': TYPE['MEM8'], 'mem16': TYPE['MEM16'], 'mem32': TYPE['MEM32'], 'mem64': TYPE['MEM64'],
    'mem128': TYPE['MEM128'], 'r/m8': TYPE['R_M8'], 'r/m16': TYPE['R_M16'],
    'r/m32': TYPE['R_M32'], 'r/m64': TYPE['R_M64'], 'r/m128': TYPE['R_M128'],
    'xmm32': TYPE['XMM32'], 'xmm64': TYPE['XMM64'], 'str': TYPE['STR'],
}

SIZE_CODES = {'near': 1, 'short': 1, 'byte': 2, 'word': 3, 'dword': 4, 'qword': 5, 'mmword': 5,
              'xmmword': 6, 'xword': 6, 'oword': 6, 'ptr': 7}
SIZE_WORDS = set(SIZE_CODES)

# Template words and the token kinds of asm/Instruction.h they become.
MAX_TOKENS = 12
PREFIX_WORDS = {'p0': 0xF0, 'p1': 0xF1, 'p2': 0xF2, 'p3': 0xF3}
TOKEN_WORDS = {'po': 'OPERAND_SIZE', 'pa': 'ADDRESS_SIZE', 'ib': 'IMM8', 'iw': 'IMM16',
               'id': 'IMM32', '-b': 'REL8', '-i': 'REL32', '+r': 'ADD_REG', '/r': 'MODRM_REG'}
HEX = '0123456789abcdefABCDEF'

# Parameter-type candidates in the order that decides which overloads exist.
CANDIDATES = [
    (TYPE['VOID'], None), (TYPE['REF'], 'REF'), (TYPE['STR'], 'char*'), (TYPE['IMM'], 'int'),
    (0x6, 'char'),  # an immediate of a 16- or 32-bit form that fits a sign-extended byte
    (TYPE['IMM8'], 'char'), (TYPE['IMM16'], 'short'), (TYPE['IMM32'], 'int'),
] + [(TYPE[n], n) for n in (
    'REG8', 'REG16', 'REG32', 'FPUREG', 'MMREG', 'XMMREG', 'AL', 'AX', 'EAX', 'DX', 'CL', 'CX',
    'ECX', 'ST0', 'MEM8', 'MEM16', 'MEM32', 'MEM64', 'MEM128', 'R_M8', 'R_M16', 'R_M32', 'R_M64',
    'R_M128', 'XMM32', 'XMM64')]

# Mnemonics that are C++ keywords get one fixed suffix.
KEYWORDS = {'and', 'or', 'xor', 'not'}


def fits(a, b):
    return (a & b) == a


def fail(msg):
    sys.stderr.write('gen_instructions: %s\n' % msg)
    sys.exit(1)


def parse_table(path):
    rows = {}
    with open(path, encoding='ascii') as f:
        for lineno, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            cells = [c.strip() for c in line.split('|')]
            if len(cells) != 5:
                fail('%s:%d: expected 5 cells' % (path, lineno))
            row = int(cells[0])
            if row < 0 or row >= ROWS or row in rows:
                fail('%s:%d: bad or repeated row %d' % (path, lineno, row))
            rows[row] = (cells[1], cells[2], cells[3], int(cells[4], 16))
    missing = [r for r in range(ROWS) if r not in rows]
    if missing:
        fail('%s: %d rows missing, the first %d' % (path, len(missing), missing[0]))
    return rows


def operand_types(syntax):
    words = [w for w in syntax.replace(',', ' ').split(' ') if w]
    if words and words[0].lower() in SIZE_WORDS:
        words = words[1:]
    if len(words) > 3:
        fail("Invalid operand encoding '%s'" % syntax)
    types = []
    for w in words:
        if w.lower() not in OPERAND_WORDS:
            fail("Invalid operand encoding '%s'" % syntax)
        types.append(OPERAND_WORDS[w.lower()])
    while len(types) < 3:
        types.append(TYPE['VOID'])
    if types[1] == TYPE['IMM8'] and (fits(types[0], TYPE['R_M16']) or fits(types[0], TYPE['R_M32'])):
        types[1] = 0x6
    return types


def specifier(syntax):
    words = [w for w in syntax.replace(',', ' ').split(' ') if w]
    return SIZE_CODES.get(words[0].lower(), 0) if words else 0


def template_tokens(encoding):
    """The template's words as (kind, value), or None when it is malformed (the assembler then
    reports an internal error for the row)."""
    tokens = []
    i = 0
    while i < len(encoding):
        if i + 1 >= len(encoding) or len(tokens) == MAX_TOKENS:
            return None
        word = encoding[i:i + 2]
        if word in PREFIX_WORDS:
            tokens.append(('PREFIX', PREFIX_WORDS[word]))
        elif word in TOKEN_WORDS:
            tokens.append((TOKEN_WORDS[word], 0))
        elif word[0] == '/' and word[1] in '01234567':
            tokens.append(('MODRM_DIGIT', int(word[1])))
        elif word[0] in HEX and word[1] in HEX:
            tokens.append(('BYTE', int(word, 16)))
        else:
            return None
        i += 2
        if i < len(encoding):
            if encoding[i] != ' ':
                return None
            i += 1
    return tokens


def method_name(mnemonic):
    name = mnemonic.lower()
    for pos in (3, 4, 5):
        if len(name) > pos and name[pos] == ' ':
            name = name[:pos] + '_' + name[pos + 1:]
    if ' ' in name:
        fail('unexpected blank in mnemonic %s' % mnemonic)
    return name


def expand(rows):
    """The expansion rule: every row in order, every candidate triple in loop order."""
    made = {}      # name -> list of (type names, masks)
    methods = []   # (row, name, type names)
    for row in sorted(rows):
        mnemonic, syntax, _, _ = rows[row]
        t = operand_types(syntax)
        name = method_name(mnemonic)
        have = made.setdefault(name, [])
        for a in CANDIDATES:
            if not fits(a[0], t[0]):
                continue
            for b in CANDIDATES:
                if not fits(b[0], t[1]):
                    continue
                for c in CANDIDATES:
                    if not fits(c[0], t[2]):
                        continue
                    names = (a[1], b[1], c[1])
                    masks = (a[0], b[0], c[0])
                    covered = any(n == names or all(fits(masks[i], m[i]) for i in range(3))
                                  for n, m in have)
                    if covered:
                        continue
                    have.append((names, masks))
                    methods.append((row, name, tuple(x for x in names if x is not None)))
    return methods


def c_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def write_if_changed(path, text):
    try:
        with open(path, encoding='ascii') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, 'w', encoding='ascii') as f:
        f.write(text)


def main():
    if len(sys.argv) != 3:
        fail('usage: gen_instructions.py TABLE OUTDIR')
    rows = parse_table(sys.argv[1])
    outdir = os.path.join(sys.argv[2], 'asm')
    os.makedirs(outdir, exist_ok=True)
    methods = expand(rows)

    head = '// Generated from asm/instructions.tbl by asm/gen_instructions.py; do not edit.\n'

    facts = [head, '#pragma once\n#include <cstdint>\n\nnamespace Asm {\n\n',
             'inline constexpr int kInstructionRows = %d;\n\n' % ROWS,
             '// The operand types by name and their masks: one type fits another when its bits are a\n'
             '// subset of the other\'s. The operand record takes these as its own.\n',
             'struct OperandTypes {\n    enum Type : std::uint32_t {\n']
    for name, mask in OPERAND_TYPES:
        facts.append('        %s = 0x%X,\n' % (name, mask))
    facts.append('    };\n')
    for name, members in KINDS:
        facts.append('    static constexpr std::uint32_t %s = 0x%X;  // %s\n'
                     % (name, kind_mask(members), ' | '.join(members)))
    facts += ['};\n\n',
             '// Operand words of the syntax column and their type masks.\n',
             'struct OperandWord {\n    const char* text;\n    std::uint32_t mask;\n};\n',
             'inline constexpr OperandWord kOperandWords[] = {\n']
    for word, mask in OPERAND_WORDS.items():
        facts.append('    {%s, 0x%X},\n' % (c_string(word), mask))
    facts.append('};\n\n// Parameter-type candidates, in the order that decides which overloads exist.\n')
    facts.append('struct ParameterType {\n    std::uint32_t mask;\n    const char* name;  // null: no parameter\n};\n')
    facts.append('inline constexpr ParameterType kParameterTypes[] = {\n')
    for mask, name in CANDIDATES:
        facts.append('    {0x%X, %s},\n' % (mask, c_string(name) if name else 'nullptr'))
    facts.append('};\n\n}  // namespace Asm\n')
    write_if_changed(os.path.join(outdir, 'InstructionFacts.h'), ''.join(facts))

    table = [head]
    for row in range(ROWS):
        if row in rows:
            m, s, e, fl = rows[row]
            table.append('{%s, %s, %s, 0x%X},\n' % (c_string(m), c_string(s), c_string(e), fl))
        else:
            table.append('{nullptr, nullptr, nullptr, 0},\n')
    write_if_changed(os.path.join(outdir, 'InstructionTable.inc'), ''.join(table))

    # The forms of each mnemonic chained in row order; the index sorted without regard to case.
    order = sorted(range(ROWS), key=lambda r: rows[r][0].lower())
    following = {}
    heads = []
    for r in order:
        if heads and heads[-1][0].lower() == rows[r][0].lower():
            following[heads[-1][2]] = r
            heads[-1][2] = r
        else:
            heads.append([rows[r][0], r, r])
    parsed = [head,
              '// Instruction(row, specifier, first, second, third, next form, template words)\n',
              'constinit const Instruction parsedRows[kInstructionRows] = {\n']
    for row in range(ROWS):
        m, syn, enc, fl = rows[row]
        t = operand_types(syn)
        tokens = template_tokens(enc)
        nxt = '&parsedRows[%d]' % following[row] if row in following else 'nullptr'
        if tokens is None:
            words = '-1, {}'
        else:
            words = '%d, {%s}' % (len(tokens), ', '.join(
                '{TemplateToken::%s, 0x%X}' % tok for tok in tokens))
        parsed.append('    Instruction(&instructionTable[%d], %d, 0x%X, 0x%X, 0x%X, 0x%X, %s, %s),\n'
                      % (row, specifier(syn), t[0], t[1], t[2], fl, nxt, words))
    parsed.append('};\n\nconstexpr int kMnemonicCount = %d;\n' % len(heads))
    parsed.append('constexpr InstructionSet::Entry mnemonicIndex[kMnemonicCount] = {\n')
    for m, first, _ in heads:
        parsed.append('    {%s, &parsedRows[%d]},\n' % (c_string(m), first))
    parsed.append('};\n')
    write_if_changed(os.path.join(outdir, 'ParsedRows.inc'), ''.join(parsed))

    decl = [head]
    letters = 'abc'
    for row, name, params in methods:
        cname = name + '_' if name in KEYWORDS else name
        plist = ', '.join('%s %s' % (p, letters[i]) for i, p in enumerate(params))
        args = []
        for i, p in enumerate(params):
            if p in ('int', 'char', 'short'):
                args.append('OperandIMM(%s)' % letters[i])
            elif p == 'char*':
                args.append('OperandSTR(%s)' % letters[i])
            else:
                args.append(letters[i])
        while len(args) < 3:
            args.append('voidOperand')
        decl.append('virtual Encoding* %s(%s) { return x86(%d, %s); }\n'
                    % (cname, plist, row, ', '.join(args)))
    # A 32-bit register is also an address expression (it converts to REF), so a method whose
    # first parameter is a label, a reference or data and that has no register form of its own
    # would take a register for a label: such calls are refused at compile time.
    forms = {}
    for row, name, params in methods:
        forms.setdefault(name, set()).add(params)
    refused = []
    for row, name, params in methods:
        if not params or params[0] != 'REF':
            continue
        as_register = ('REG32',) + params[1:]
        if as_register in forms[name] or (name, as_register) in refused:
            continue
        refused.append((name, as_register))
    decl.append('\n// A register is no label, reference or datum.\n')
    for name, params in refused:
        cname = name + '_' if name in KEYWORDS else name
        plist = ', '.join('%s %s' % (p, letters[i]) for i, p in enumerate(params))
        decl.append('Encoding* %s(%s) = delete;\n' % (cname, plist))
    write_if_changed(os.path.join(outdir, 'Intrinsics.h'), ''.join(decl))

    listing = [head]
    for row, name, params in methods:
        listing.append('{%d, %s, %s},\n' % (row, c_string(name), c_string(','.join(params))))
    write_if_changed(os.path.join(outdir, 'MethodList.inc'), ''.join(listing))

    # Each method called through its own name, with operands a caller supplies by type.
    calls = [head]
    for row, name, params in methods:
        cname = name + '_' if name in KEYWORDS else name
        args = ', '.join('s.template get<%s>(%d)' % (p, i) for i, p in enumerate(params))
        calls.append('{%d, %s, %s, [](Asm::Assembler& a, [[maybe_unused]] const auto& s) { return a.%s(%s); }},\n'
                     % (row, c_string(name), c_string(','.join(params)), cname, args))
    write_if_changed(os.path.join(outdir, 'MethodCalls.inc'), ''.join(calls))


if __name__ == '__main__':
    main()
