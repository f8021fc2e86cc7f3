#!/usr/bin/env python3
"""dump_xlsx.py FILE: every row of every sheet as one JSON line,
"sheet<TAB>[values]", for tests written in C++ to compare."""

import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
for sheet in book.worksheets:
    for row in sheet.iter_rows(values_only=True):
        print(sheet.title + "\t" + json.dumps(list(row), ensure_ascii=False))
