#!/usr/bin/python3
"""Writes the sample workbooks shipped in assets/Samples/.

Two Office Open XML workbooks (.xlsx: a zip of the XML parts) and one Excel 97-2003 workbook
(.xls: a BIFF8 workbook stream inside a compound file), all written from scratch with the
standard library only. The output is byte-for-byte reproducible.

Usage: scripts/make-samples.py [OUTPUT_FOLDER]   (default: assets/Samples beside this script)
"""

import os
import struct
import sys
import zipfile
from xml.sax.saxutils import escape

# --------------------------------------------------------------------------------------------
# The sample data: a title row and rows of text and numbers per workbook.

BUDGET = [
    ["Month", "Income", "Rent", "Food", "Transport", "Savings"],
    ["January", 3200, 950, 420, 130, 600],
    ["February", 3200, 950, 395, 125, 650],
    ["March", 3350, 950, 440, 140, 700],
    ["April", 3350, 950, 410, 160, 720],
    ["May", 3350, 950, 455, 150, 690],
    ["June", 3500, 980, 430, 135, 800],
]

SALES = [
    ["Region", "Q1", "Q2", "Q3", "Q4", "Target met"],
    ["North", 18250.5, 19940.25, 21010.0, 23875.75, "yes"],
    ["South", 15400.0, 14980.5, 16220.0, 17310.25, "no"],
    ["East", 22100.75, 23550.0, 22980.5, 25120.0, "yes"],
    ["West", 12890.0, 13420.25, 14100.0, 15050.5, "no"],
]

INVENTORY = [["Item", "Code", "Warehouse", "Quantity", "Unit price"]] + [
    [f"Part {n:03d}", f"P-{1000 + n * 7}", ["Harbour", "Hill", "Mill"][n % 3], (n * 37) % 250,
     round(1.25 + (n * 13 % 40) * 0.75, 2)]
    for n in range(1, 81)
]

# --------------------------------------------------------------------------------------------
# .xlsx


def column_name(index):
    name = ""
    index += 1
    while index:
        index, rest = divmod(index - 1, 26)
        name = chr(ord("A") + rest) + name
    return name


def sheet_xml(rows):
    out = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
           f'<dimension ref="A1:{column_name(len(rows[0]) - 1)}{len(rows)}"/><sheetData>']
    for r, row in enumerate(rows, start=1):
        out.append(f'<row r="{r}">')
        for c, value in enumerate(row):
            ref = f"{column_name(c)}{r}"
            style = ' s="1"' if r == 1 else ""
            if isinstance(value, str):
                out.append(f'<c r="{ref}" t="inlineStr"{style}><is><t>{escape(value)}</t></is></c>')
            else:
                out.append(f'<c r="{ref}"{style}><v>{value!r}</v></c>')
        out.append("</row>")
    out.append("</sheetData></worksheet>")
    return "".join(out)


def write_xlsx(path, sheet_name, rows):
    parts = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" '
            'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="application/'
            'vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/'
            'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
            '<Override PartName="/xl/styles.xml" ContentType="application/'
            'vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
            '</Types>',
        "_rels/.rels":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
            'relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            f'<sheets><sheet name="{escape(sheet_name)}" sheetId="1" r:id="rId1"/></sheets>'
            '</workbook>',
        "xl/_rels/workbook.xml.rels":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
            'relationships/worksheet" Target="worksheets/sheet1.xml"/>'
            '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
            'relationships/styles" Target="styles.xml"/></Relationships>',
        "xl/styles.xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
            '<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>'
            '<font><b/><sz val="11"/><name val="Calibri"/></font></fonts>'
            '<fills count="2"><fill><patternFill patternType="none"/></fill>'
            '<fill><patternFill patternType="gray125"/></fill></fills>'
            '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border>'
            '</borders>'
            '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>'
            '</cellStyleXfs>'
            '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
            '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
            '</cellXfs>'
            '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/>'
            '</cellStyles></styleSheet>',
        "xl/worksheets/sheet1.xml": sheet_xml(rows),
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            info = zipfile.ZipInfo(name, date_time=(2014, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text.encode("utf-8"))


# --------------------------------------------------------------------------------------------
# .xls: BIFF8 records in a "Workbook" stream of a compound file


def record(rec_id, data=b""):
    return struct.pack("<HH", rec_id, len(data)) + data


def short_string(text):  # 8-bit length, compressed (Latin-1) characters
    return struct.pack("<BB", len(text), 0) + text.encode("latin-1")


def long_string(text):  # 16-bit length, compressed (Latin-1) characters
    return struct.pack("<HB", len(text), 0) + text.encode("latin-1")


def bof(kind):
    return record(0x0809, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0, 0x06))


def font(bold):
    return record(0x0031, struct.pack("<HHHHHBBBB", 200, 1 if bold else 0, 0x7FFF, 700 if bold else 400, 0, 0,
                                      0, 0, 0) + short_string("Arial"))


def xf(font_index, style):
    flags = 0xFFF5 if style else 0x0001  # locked; a style XF has no parent
    used = 0xF4 if style else 0xF8
    return record(0x00E0, struct.pack("<HHHBBBBIIH", font_index, 0, flags, 0x20, 0, 0, used, 0,
                                      0, 0x20C0))


def sheet_stream(rows):
    body = [bof(0x0010),
            record(0x0200, struct.pack("<IIHHH", 0, len(rows), 0, len(rows[0]), 0)),
            record(0x023E, struct.pack("<HHHHHHHI", 0x06B6, 0, 0, 64, 0, 0, 0, 0))]
    for r, row in enumerate(rows):
        xf_index = 16 if r == 0 else 15  # bold title row, then the default cell format
        for c, value in enumerate(row):
            if isinstance(value, str):
                body.append(record(0x0204, struct.pack("<HHH", r, c, xf_index) +
                                   long_string(value)))
            else:
                body.append(record(0x0203, struct.pack("<HHHd", r, c, xf_index, float(value))))
    body.append(record(0x000A))
    return b"".join(body)


def workbook_stream(sheet_name, rows):
    fonts = [font(False)] * 4 + [font(True)]  # font index 4 does not exist: the bold one is 5
    xfs = [xf(0, True)] * 15 + [xf(0, False), xf(5, False)]
    head = b"".join([bof(0x0005), record(0x0042, struct.pack("<H", 1200)),
                     record(0x003D, struct.pack("<HHHHHHHHH", 0, 0, 0x3000, 0x2000, 0x38, 0, 0,
                                                1, 0x258))] + fonts + xfs +
                    [record(0x0293, struct.pack("<HBB", 0x8000, 0, 0xFF))])
    sheet_record_size = len(record(0x0085, struct.pack("<IBB", 0, 0, 0) +
                                   short_string(sheet_name)))
    sheet_offset = len(head) + sheet_record_size + len(record(0x000A))
    globals_ = head + record(0x0085, struct.pack("<IBB", sheet_offset, 0, 0) +
                             short_string(sheet_name)) + record(0x000A)
    return globals_ + sheet_stream(rows)


def compound_file(stream_name, stream):
    """A version 3 compound file holding one stream of at least 4096 bytes (so no mini stream)."""
    sector = 512
    if len(stream) < 4096:
        raise ValueError("the stream must be at least 4096 bytes long")
    data_sectors = (len(stream) + sector - 1) // sector
    if data_sectors + 2 > 128:
        raise ValueError("one FAT sector is enough only for small files")
    end, free, fat_sect = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD
    # Sector 0: the FAT; sectors 1..n: the stream; sector n+1: the directory.
    dir_sector = data_sectors + 1
    fat = [fat_sect] + [s + 1 for s in range(1, data_sectors)] + [end, end]
    fat += [free] * (128 - len(fat))
    header = (bytes.fromhex("D0CF11E0A1B11AE1") + bytes(16) +
              struct.pack("<HHHHH", 0x003E, 0x0003, 0xFFFE, 9, 6) + bytes(6) +
              struct.pack("<IIIIIIIII", 0, 1, dir_sector, 0, 0x1000, end, 0, end, 0) +
              struct.pack("<I", 0) + struct.pack("<I", free) * 108)

    def entry(name, kind, child, start, size):
        encoded = (name + "\0").encode("utf-16-le") if name else b""
        return (encoded.ljust(64, b"\0") + struct.pack("<HBB", len(encoded), kind, 1 if name else 0)
                + struct.pack("<III", free, free, child) + bytes(16) + struct.pack("<I", 0) +
                bytes(16) + struct.pack("<III", start, size, 0))

    directory = (entry("Root Entry", 5, 1, end, 0) + entry(stream_name, 2, free, 1, len(stream)) +
                 entry("", 0, free, 0, 0) * 2)
    body = stream.ljust(data_sectors * sector, b"\0")
    return header + struct.pack("<128I", *fat) + body + directory


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "assets", "Samples")
    os.makedirs(out, exist_ok=True)
    write_xlsx(os.path.join(out, "Household Budget.xlsx"), "Budget", BUDGET)
    write_xlsx(os.path.join(out, "Quarterly Sales.xlsx"), "Sales", SALES)
    with open(os.path.join(out, "Parts Inventory.xls"), "wb") as f:
        f.write(compound_file("Workbook", workbook_stream("Inventory", INVENTORY)))


if __name__ == "__main__":
    main()
