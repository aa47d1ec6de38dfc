#!/usr/bin/env python3
"""Fills the file behind the board's PCI window (qemu's ivshmem-plain over a
memory-backend-file) as the board's firmware does: the identification
registers at the start, in the processor's byte order, the rest zero.
Usage: board_file.py FILE little|big"""
import struct
import sys

WINDOW_BYTES = 1 << 20     # the window the driver maps
REG_BOARD_ID = 0x0
REG_PROCESSOR_ID = 0x4
BOARD_ID = 4
PROCESSOR_ID = 2


def main():
    path, order = sys.argv[1], sys.argv[2]
    word = {"little": "<I", "big": ">I"}[order]
    window = bytearray(WINDOW_BYTES)
    struct.pack_into(word, window, REG_BOARD_ID, BOARD_ID)
    struct.pack_into(word, window, REG_PROCESSOR_ID, PROCESSOR_ID)
    with open(path, "wb") as board:
        board.write(window)


if __name__ == "__main__":
    main()
