#!/usr/bin/env python3
"""Prints the version resource of a Windows program, one "name=value" line each.

Reads the raw resource on standard input, as `wrestool -x --raw -t 16 PROGRAM.exe` gives it, and
prints the fixed file and product versions (FixedFileVersion, FixedProductVersion: four numbers)
and every text of its string tables (CompanyName, FileVersion, ProductName, ...).
"""
import struct
import sys

FIXED_SIGNATURE = 0xFEEF04BD
TEXT_VALUE = 1


def align4(offset):
    return (offset + 3) & ~3


def four_numbers(most, least):
    return f"{most >> 16}.{most & 0xFFFF}.{least >> 16}.{least & 0xFFFF}"


def read_block(data, offset, out):
    """Reads the block at offset with its children; returns the offset of the next block."""
    if offset + 6 > len(data):
        raise ValueError(f"block header past the end at {offset}")
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    if length < 6 or end > len(data):
        raise ValueError(f"block at {offset} has a bad length {length}")
    key_end = offset + 6
    while key_end + 1 < end and data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    pos = align4(key_end + 2)
    if key == "VS_VERSION_INFO" and value_length:
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", data, pos)
        if signature != FIXED_SIGNATURE:
            raise ValueError("the fixed version part has no signature")
        out.append(("FixedFileVersion", four_numbers(file_ms, file_ls)))
        out.append(("FixedProductVersion", four_numbers(product_ms, product_ls)))
        pos = align4(pos + value_length)
    elif value_type == TEXT_VALUE and value_length:
        # A text's length counts characters; the text ends at its first null.
        text = data[pos:min(end, pos + 2 * value_length)].decode("utf-16-le")
        out.append((key, text.split("\0", 1)[0]))
        pos = end
    else:
        pos = align4(pos + value_length)
    while pos < end:
        pos = read_block(data, pos, out)
    return align4(end)


def main():
    data = sys.stdin.buffer.read()
    values = []
    try:
        read_block(data, 0, values)
    except (ValueError, struct.error, UnicodeDecodeError) as error:
        sys.exit(f"not a version resource: {error}")
    for name, value in values:
        print(f"{name}={value}")


if __name__ == "__main__":
    main()
