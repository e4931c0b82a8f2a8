#!/usr/bin/env python3
"""Makes a large profile for kronel's benchmark: an ARM object with N small
functions (compiled by clang) and a tagged profile file with M call arcs
between them and a histogram over their text.

usage: gen-profile.py FUNCTIONS ARCS OUTDIR   ->  OUTDIR/funcs.o, OUTDIR/gmon.out
then:  kronel -b OUTDIR/funcs.o OUTDIR/gmon.out
"""
import os
import random
import struct
import subprocess
import sys


def elf32_functions(path):
    """(name, address, size) of the function symbols, and the .text size."""
    data = open(path, 'rb').read()
    shoff, = struct.unpack_from('<I', data, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from('<HHH', data, 0x2e)
    sections = [struct.unpack_from('<IIIIIIIIII', data, shoff + i * shentsize) for i in range(shnum)]
    names = sections[shstrndx]
    def name_at(strtab, off):
        start = strtab[4] + off
        return data[start:data.index(b'\0', start)].decode()
    text_index = next(i for i, s in enumerate(sections) if name_at(names, s[0]) == '.text')
    symtab = next(s for s in sections if s[1] == 2)
    strtab = sections[symtab[6]]
    funcs = []
    for off in range(symtab[4], symtab[4] + symtab[5], 16):
        st_name, value, size, info, other, shndx = struct.unpack_from('<IIIBBH', data, off)
        if info & 0xf == 2 and shndx == text_index:
            funcs.append((name_at(strtab, st_name), value & ~1, size))
    return funcs, sections[text_index][5]


def main():
    nfuncs, narcs, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(1)
    src = os.path.join(out, 'funcs.c')
    with open(src, 'w') as f:
        for i in range(nfuncs):
            f.write('int f%d(int x) { return x * %d + %d; }\n' % (i, i % 7 + 2, i))
    obj = os.path.join(out, 'funcs.o')
    subprocess.check_call(['clang', '--target=armv7a-linux-gnueabihf', '-O1', '-fintegrated-as', '-c', src, '-o', obj])
    funcs, text_size = elf32_functions(obj)
    with open(os.path.join(out, 'gmon.out'), 'wb') as f:
        f.write(b'gmon' + struct.pack('<I', 1) + b'\0' * 12)
        bins = (text_size + 3) // 4
        f.write(b'\0' + struct.pack('<IIII', 0, bins * 4, bins, 100) + b'seconds'.ljust(15, b'\0') + b's')
        f.write(b''.join(struct.pack('<H', rng.randrange(0, 50)) for _ in range(bins)))
        seen = set()
        while len(seen) < narcs:
            a, b = rng.randrange(len(funcs)), rng.randrange(len(funcs))
            if (a, b) in seen:
                continue
            seen.add((a, b))
            caller, callee = funcs[a], funcs[b]
            f.write(b'\1' + struct.pack('<III', caller[1] + rng.randrange(max(caller[2], 1)), callee[1],
                                        rng.randrange(1, 100000)))


if __name__ == '__main__':
    main()
