#!/usr/bin/env python3
"""Tests of the application rules of `zindrel-cli check`: documents written at
test time by python3-docx and python3-openpyxl (and a small presentation
written with Python's zipfile), each damaged in one way Word, Excel or
PowerPoint refuse, must draw that rule's finding with its severity, its part,
and the line and column of the element in the damaged text; sound documents
from those producers draw no error and no warning.

Usage: test_rules.py PATH-TO-ZINDREL-CLI [unittest options]
"""

import re
import zipfile

import docx
import openpyxl
import xlsxwriter
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.table import Table
from odf.opendocument import OpenDocumentText
from odf.text import P

import cli_support
from cli_support import json_lines, only, rewrite, run

SHEET = "xl/worksheets/sheet1.xml"
WORKBOOK = "xl/workbook.xml"
DOC = "word/document.xml"

PRESENTATION = {
    "[Content_Types].xml":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.'
        'presentationml.presentation.main+xml"/>'
        '<Override PartName="/ppt/slides/slide1.xml" ContentType="application/vnd.openxmlformats-officedocument.'
        'presentationml.slide+xml"/>'
        '<Override PartName="/ppt/slides/slide2.xml" ContentType="application/vnd.openxmlformats-officedocument.'
        'presentationml.slide+xml"/></Types>',
    "_rels/.rels":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        'officeDocument" Target="ppt/presentation.xml"/></Relationships>',
    "ppt/presentation.xml":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<p:presentation xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
        'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main">\n'
        '<p:sldIdLst><p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId3"/></p:sldIdLst>\n'
        '<p:sldSz cx="9144000" cy="6858000"/></p:presentation>',
    "ppt/_rels/presentation.xml.rels":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" '
        'Target="slides/slide1.xml"/>'
        '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" '
        'Target="slides/slide2.xml"/></Relationships>',
}
SLIDE = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<p:sld xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
         'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
         'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
         'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">'
         '<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
         '<p:grpSpPr/>'
         '<p:sp><p:nvSpPr><p:cNvPr id="2" name="Title"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
         '<p:spPr><a:solidFill><a:srgbClr val="1F4E79"/></a:solidFill></p:spPr></p:sp>'
         '<mc:AlternateContent><mc:Choice Requires="p14"><p:sp><p:nvSpPr><p:cNvPr id="3" name="New"/>'
         '<p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp></mc:Choice><mc:Fallback><p:sp><p:nvSpPr>'
         '<p:cNvPr id="3" name="Old"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp></mc:Fallback>'
         '</mc:AlternateContent>'
         '</p:spTree></p:cSld></p:sld>')


class Tag(bytes):
    """A needle that is the start of the tag holding these bytes."""


class Last(bytes):
    """A needle whose last occurrence is meant."""


def where(text, needle):
    """1-based line and column of needle's first occurrence in text (see
    Tag and Last for the others)."""
    if isinstance(needle, Tag):
        at = text.rindex(b"<", 0, text.index(needle))
    elif isinstance(needle, Last):
        at = text.rindex(needle)
    else:
        at = text.index(needle)
    line_start = text.rfind(b"\n", 0, at) + 1
    return text.count(b"\n", 0, at) + 1, len(text[line_start:at].decode("utf-8")) + 1


class ApplicationRules(cli_support.Fixtures):
    PREFIX = "zindrel-rules-"

    def setUp(self):
        super().setUp()
        d = docx.Document()
        d.add_paragraph("alpha")
        table = d.add_table(rows=2, cols=2)
        table.cell(0, 0).text = "one"
        inner = table.cell(1, 1).add_table(rows=1, cols=1)
        inner.cell(0, 0).text = "nested"
        d.add_paragraph("omega")
        d.save(self.path("sound.docx"))

        wb = openpyxl.Workbook()
        ws = wb.active
        ws.title = "Data"
        ws.append(["name", "value"])
        ws.append(["a", 1])
        ws.append(["b", 2.5])
        ws["D1"] = "merged"
        ws.merge_cells("D1:E2")
        dv = DataValidation(type="list", formula1='"red,green,blue"')
        ws.add_data_validation(dv)
        dv.add("C2")
        ws["F1"].hyperlink = "https://example.org/a"
        ws.add_table(Table(displayName="T1", ref="A1:B3"))
        wb.create_sheet("Second")["A1"] = "x"
        wb.save(self.path("sound.xlsx"))

        with zipfile.ZipFile(self.path("sound.pptx"), "w", zipfile.ZIP_DEFLATED) as z:
            for name, text in PRESENTATION.items():
                z.writestr(name, text)
            z.writestr("ppt/slides/slide1.xml", SLIDE)
            z.writestr("ppt/slides/slide2.xml", SLIDE)

        o = OpenDocumentText()
        o.text.addElement(P(text="hello"))
        o.save(self.path("sound.odt"))

        # Another producer's workbook with what the rules look at: merges,
        # a list validation, a table, a hyperlink, shared strings, styles,
        # a formula, a date, and a long but allowed text.
        book = xlsxwriter.Workbook(self.path("xlsxwriter.xlsx"))
        sheet = book.add_worksheet("Figures")
        bold = book.add_format({"bold": True})
        dates = book.add_format({"num_format": "yyyy-mm-dd"})
        sheet.write_row(0, 0, ["name", "value", "when"], bold)
        for row in range(1, 6):
            sheet.write_string(row, 0, f"item {row}")
            sheet.write_number(row, 1, row * 1.5)
            sheet.write_datetime(row, 2, __import__("datetime").datetime(2024, 1, row), dates)
        sheet.write_formula(6, 1, "=SUM(B2:B6)")
        sheet.merge_range("E1:F2", "merged", bold)
        sheet.data_validation("G2", {"validate": "list", "source": ["red", "green", "blue"]})
        sheet.add_table("A9:B11", {"columns": [{"header": "Key"}, {"header": "Amount"}]})
        sheet.write_url("H1", "https://example.org/" + "a" * 200)
        sheet.write_string("H2", "x" * 32767)
        book.add_worksheet("Second").write("A1", "second")
        book.close()

    def findings(self, path):
        code, files, err = json_lines("check", "--format", "json", path, timeout=60)
        self.assertEqual(len(files), 1, err)
        return code, files[0]

    def read(self, name, part):
        with zipfile.ZipFile(self.path(name)) as z:
            return z.read(part)

    def test_sound_documents_draw_no_error_and_no_warning(self):
        for name in ("sound.docx", "sound.xlsx", "sound.pptx", "sound.odt", "xlsxwriter.xlsx"):
            with self.subTest(name):
                code, result = self.findings(self.path(name))
                self.assertEqual([f for f in result["findings"] if f["severity"] != "note"], [])
                self.assertEqual(code, 0)
                self.assertEqual(result["verdict"]["kind"], "sound")

    def test_each_refusal_draws_its_rule(self):
        sheet = self.read("sound.xlsx", SHEET)
        workbook = self.read("sound.xlsx", WORKBOOK)
        document = self.read("sound.docx", DOC)
        tables = [n for n in zipfile.ZipFile(self.path("sound.xlsx")).namelist() if n.startswith("xl/tables/")]
        self.assertEqual(len(tables), 1)
        table = self.read("sound.xlsx", tables[0])
        long_name = b"A" * 32
        # python-docx puts a paragraph before and after a nested table.
        nested_start = re.search(rb'<w:tc><w:tcPr>(?:(?!<w:tc>).)*?</w:tcPr><w:p/><w:tbl>', document, re.S)
        self.assertIsNotNone(nested_start)
        drawing = (b'<w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/'
                   b'wordprocessingDrawing"><wp:docPr id="7" name="a"/></wp:inline></w:drawing></w:r>')
        run_then_ppr = b'<w:p><w:r><w:t>x</w:t></w:r><w:pPr><w:jc w:val="center"/></w:pPr></w:p>'
        embed = (b'<w:r><w:drawing><a:blip xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
                 b'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
                 b'r:embed="rId99"/></w:drawing></w:r>')
        body_end = b"<w:sectPr"

        cases = [
            # (label, source, edit, code, severity, part, needle in the damaged part)
            ("sheet name over 31", "sound.xlsx", only(WORKBOOK, b'name="Second"', b'name="' + long_name + b'"'),
             "xlsx-sheet-name-too-long", "error", WORKBOOK, Tag(b'name="' + long_name)),
            ("sheet name with a slash", "sound.xlsx", only(WORKBOOK, b'name="Second"', b'name="a/b"'),
             "xlsx-sheet-name-character", "error", WORKBOOK, Tag(b'name="a/b"')),
            ("sheets alike ignoring case", "sound.xlsx", only(WORKBOOK, b'name="Second"', b'name="DATA"'),
             "xlsx-sheet-name-duplicate", "error", WORKBOOK, Tag(b'name="DATA"')),
            ("sheet ids alike", "sound.xlsx", only(WORKBOOK, b'sheetId="2"', b'sheetId="1"'),
             "xlsx-sheet-id-duplicate", "error", WORKBOOK, Tag(b'name="Second"')),
            ("overlapping merges", "sound.xlsx", only(SHEET, b'<mergeCell ref="D1:E2"/>',
                                                       b'<mergeCell ref="D1:E2"/><mergeCell ref="E2:F3"/>'),
             "xlsx-merge-overlap", "error", SHEET, b'<mergeCell ref="E2:F3"'),
            ("NaN in a number cell", "sound.xlsx", only(SHEET, b"<v>2.5</v>", b"<v>NaN</v>"),
             "xlsx-number-not-numeric", "error", SHEET, b'<c r="B3"'),
            ("a date as text in a number cell", "sound.xlsx", only(SHEET, b"<v>2.5</v>", b"<v>2024-01-05</v>"),
             "xlsx-number-not-numeric", "error", SHEET, b'<c r="B3"'),
            ("rows not ascending", "sound.xlsx",
             lambda n, d: (d.replace(b'<row r="3"', b'<row r="1"').replace(b'<c r="A3"', b'<c r="A1"')
                           .replace(b'<c r="B3"', b'<c r="B1"') if n == SHEET else d),
             "xlsx-row-order", "error", SHEET, Last(b'<row r="1"')),
            ("cell out of order", "sound.xlsx", only(SHEET, b'<c r="B3"', b'<c r="A3"'),
             "xlsx-cell-order", "error", SHEET, Last(b'<c r="A3"')),
            ("cell past the grid", "sound.xlsx", only(SHEET, b'<c r="B3"', b'<c r="XFE3"'),
             "xlsx-cell-out-of-grid", "error", SHEET, b'<c r="XFE3"'),
            ("style past cellXfs", "sound.xlsx", only(SHEET, b'<c r="A1"', b'<c r="A1" s="99"'),
             "xlsx-style-index", "error", SHEET, b'<c r="A1"'),
            ("shared string past the table", "sound.xlsx", only(SHEET, b'<c r="B2" t="n"><v>1</v>',
                                                                 b'<c r="B2" t="s"><v>999</v>'),
             "xlsx-shared-string-index", "error", SHEET, b'<c r="B2"'),
            ("inline text over 32,767", "sound.xlsx",
             only(SHEET, b"<is><t>name</t></is>", b"<is><t>" + b"x" * 32768 + b"</t></is>"),
             "xlsx-string-too-long", "error", SHEET, b'<c r="A1"'),
            ("list validation over 255", "sound.xlsx", only(SHEET, b'"red,green,blue"',
                                                             b'"' + b",".join([b"item%03d" % i for i in range(40)]) + b'"'),
             "xlsx-validation-list-too-long", "error", SHEET, b"<dataValidation "),
            ("hyperlink over 2,079", "sound.xlsx",
             only("xl/worksheets/_rels/sheet1.xml.rels", b"https://example.org/a",
                  b"https://example.org/" + b"a" * 2100),
             "xlsx-hyperlink-too-long", "error", "xl/worksheets/_rels/sheet1.xml.rels", Tag(b"https://example.org/aaa")),
            ("mergeCells before sheetData", "sound.xlsx",
             lambda n, d: (re.sub(rb"(<sheetData>.*</sheetData>)(<mergeCells.*</mergeCells>)", rb"\2\1", d, flags=re.S)
                           if n == SHEET else d),
             "xlsx-element-order", "error", SHEET, b"<sheetData>"),
            ("table columns alike", "sound.xlsx", only(tables[0], b'name="value"', b'name="NAME"'),
             "xlsx-table-column-duplicate", "error", tables[0], b'<tableColumn id="2"'),
            ("defined name of no sheet", "sound.xlsx",
             only(WORKBOOK, b"</sheets>", b'</sheets><definedNames><definedName name="x" localSheetId="5">'
                                          b"Data!$A$1</definedName></definedNames>"),
             "xlsx-defined-name-sheet", "error", WORKBOOK, b"<definedName "),
            ("cell ending in a table", "sound.docx",
             only(DOC, b"</w:tbl><w:p/></w:tc>", b"</w:tbl></w:tc>"),
             "docx-cell-without-paragraph", "error", DOC, nested_start.group(0)),
            ("drawing ids alike", "sound.docx", only(DOC, b"<w:body>", b"<w:body><w:p>" + drawing + drawing + b"</w:p>"),
             "docx-drawing-id-duplicate", "error", DOC, None),
            ("a run before the paragraph's properties", "sound.docx",
             only(DOC, b"<w:body>", b"<w:body>" + run_then_ppr),
             "docx-element-order", "warning", DOC, b"<w:pPr><w:jc"),
            ("section properties not last", "sound.docx",
             only(DOC, b"</w:body>", b"<w:p/></w:body>"),
             "docx-element-order", "warning", DOC, body_end),
            ("picture of no relationship", "sound.docx", only(DOC, b"<w:body>", b"<w:body><w:p>" + embed + b"</w:p>"),
             "ooxml-relationship-id-missing", "error", DOC, b"<a:blip"),
            ("slide ids alike", "sound.pptx", only("ppt/presentation.xml", b'id="257"', b'id="256"'),
             "pptx-slide-id-duplicate", "error", "ppt/presentation.xml", b'<p:sldId id="256" r:id="rId3"'),
            ("shape ids alike", "sound.pptx", only("ppt/slides/slide2.xml", b'id="2" name="Title"', b'id="1" name="Title"'),
             "pptx-shape-id-duplicate", "warning", "ppt/slides/slide2.xml", b'<p:cNvPr id="1" name="Title"'),
            ("slide not listed", "sound.pptx", only("ppt/presentation.xml", b'<p:sldId id="257" r:id="rId3"/>', b""),
             "pptx-slide-not-listed", "error", "ppt/_rels/presentation.xml.rels", b'<Relationship Id="rId3"'),
            ("colour not hexadecimal", "sound.pptx", only("ppt/slides/slide1.xml", b'val="1F4E79"', b'val="White"'),
             "pptx-color-invalid", "error", "ppt/slides/slide1.xml", b'<a:srgbClr val="White"'),
        ]
        for label, source, edit, want, severity, part, needle in cases:
            with self.subTest(label):
                damaged = rewrite(self.path(source), self.path("damaged-" + source), edit)
                code, result = self.findings(damaged)
                got = [f for f in result["findings"] if f["code"] == want]
                self.assertEqual(len(got), 1, [f["code"] for f in result["findings"]])
                f = got[0]
                self.assertEqual(f["severity"], severity)
                self.assertEqual(f["values"]["part"], part)
                others = [g["code"] for g in result["findings"] if g["severity"] != "note" and g is not f]
                self.assertEqual(others, [], "only the damage is found")
                text = zipfile.ZipFile(damaged).read(part)
                if needle is None:
                    # The second of two alike: the first place is the one it repeats.
                    first = text.index(b'<wp:docPr id="7"')
                    line, column = where(text[first + 1:], b'<wp:docPr id="7"')
                    if line == 1:
                        column += len(text[text.rfind(b"\n", 0, first) + 1:first + 1].decode())
                    line += text.count(b"\n", 0, first + 1)
                else:
                    line, column = where(text, needle)
                self.assertEqual((f["values"]["xml_line"], f["values"]["xml_column"]), (line, column))
                self.assertEqual(code, 1 if severity == "error" else 0)
                self.assertNotEqual(result["verdict"]["kind"], "sound")
                # The text output points at the spot, and says what to do.
                text_out = run("check", damaged).stdout.decode()
                self.assertIn(f"{part}:{line}:{column}: ", text_out)
                self.assertIn("\nverdict: ", text_out)

    def test_verdict_names_the_application_and_the_count(self):
        damaged = rewrite(self.path("sound.xlsx"), self.path("merges.xlsx"),
                          only(SHEET, b'<mergeCell ref="D1:E2"/>',
                               b'<mergeCell ref="D1:E2"/><mergeCell ref="E2:F3"/><mergeCell ref="D2:D3"/>'))
        # Two of the three overlap the first; the third and second do not meet.
        _, result = self.findings(damaged)
        v = result["verdict"]
        self.assertEqual((v["kind"], v["application"], v["code"], v["count"], v["part"]),
                         ("repair", "Excel", "xlsx-merge-overlap", 2, SHEET))
        out = run("check", "--summary", damaged).stdout.decode()
        self.assertIn("Excel would offer repair: overlapping merged ranges (2) in " + SHEET, out)
        # The summary of the JSON lines says the same, whatever language wrote them.
        for env in ("en", "zh"):
            lines = run("check", "--format", "json", damaged, language={"ZINDREL_LANG": env}).stdout
            with open(self.path(f"lines-{env}.jsonl"), "wb") as f:
                f.write(lines)
            summary = run("summary", self.path(f"lines-{env}.jsonl")).stdout.decode()
            self.assertIn("Excel would offer repair: overlapping merged ranges (2) in " + SHEET, summary)

    def test_a_part_that_is_not_well_formed_gives_no_rule_finding(self):
        damaged = rewrite(self.path("sound.xlsx"), self.path("broken.xlsx"),
                          only(SHEET, b"<v>2.5</v>", b"<v>NaN</v><bad>"))
        _, result = self.findings(damaged)
        codes = [f["code"] for f in result["findings"]]
        self.assertIn("package-xml-malformed", codes)
        self.assertNotIn("xlsx-number-not-numeric", codes)


if __name__ == "__main__":
    cli_support.main(__doc__)
