#!/usr/bin/env python3
"""Reads a device-list workbook with openpyxl and prints it as JSON: the sheet names, and of
the active sheet the column widths (by letter), and every cell of the used range as
[type, value, horizontal alignment, vertical alignment] (type "n" number, "s" text, null
for an empty cell), and each row's own format's alignment (null: none)."""
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.active
widths = {letter: dim.width for letter, dim in sheet.column_dimensions.items() if dim.width}
rows = []
for row in sheet.iter_rows(min_row=1, max_row=sheet.max_row, max_col=12):
    cells = []
    for cell in row:
        if cell.value is None:
            kind = None
        elif isinstance(cell.value, (int, float)):
            kind = "n"
        else:
            kind = "s"
        value = None if cell.value is None else (cell.value if kind == "n" else str(cell.value))
        cells.append([kind, value, cell.alignment.horizontal, cell.alignment.vertical])
    rows.append(cells)
# The row formats: [horizontal, vertical] alignment of each used row's own format.
row_align = []
for r in range(1, sheet.max_row + 1):
    dim = sheet.row_dimensions[r]
    row_align.append([dim.alignment.horizontal, dim.alignment.vertical] if dim.s else None)
json.dump({"sheets": book.sheetnames, "title": sheet.title, "widths": widths, "rows": rows, "rowAlign": row_align},
          sys.stdout,
          ensure_ascii=False)
