#!/usr/bin/env python3
"""Reads a workbook with openpyxl and prints what it holds as JSON: the sheet names, the
active sheet, and every sheet's rows (cell values as text, None as null)."""
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": book.sheetnames, "active": book.active.title, "rows": {}}
for sheet in book.worksheets:
    rows = []
    for row in sheet.iter_rows(values_only=True):
        rows.append([None if v is None else str(v) for v in row])
    out["rows"][sheet.title] = rows
json.dump(out, sys.stdout, ensure_ascii=False)
