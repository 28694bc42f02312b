#!/usr/bin/env python3
"""Checks `slide-editor dump` from outside: what its JSON holds for small
packages built here with zipfile, its failures and usage errors, and a deck
pptxgenjs wrote (sections, notes, links, a table with a column span, a
picture, a bar chart) against what pptxgenjs was told to write.

usage: dump_test.py SLIDE_EDITOR NODE_TESTS_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

TOOL = None
NODE_DIR = None

NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
CT = "application/vnd.openxmlformats-officedocument.presentationml."


def rels(*targets):
    body = "".join('<Relationship Id="rId%d" Type="%s%s" Target="%s"/>' % (n, REL, kind, target)
                   for n, (kind, target) in enumerate(targets, 1))
    return ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s'
            '</Relationships>' % body)


def content_types(overrides):
    body = "".join('<Override PartName="/%s" ContentType="%s%s+xml"/>' % (name, CT, kind) for name, kind in overrides)
    return ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>%s</Types>' % body)


def sp(id_, name, ph=None, xfrm=None, text=None):
    nv_ph = '<p:nvPr><p:ph %s/></p:nvPr>' % ph if ph else '<p:nvPr/>'
    frame = ('<a:xfrm><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/></a:xfrm>' % xfrm) if xfrm else ''
    body = ('<p:txBody><a:bodyPr/><a:p><a:r><a:t>%s</a:t></a:r></a:p></p:txBody>' % text) if text else ''
    return ('<p:sp><p:nvSpPr><p:cNvPr id="%d" name="%s"/><p:cNvSpPr/>%s</p:nvSpPr><p:spPr>%s</p:spPr>%s</p:sp>'
            % (id_, name, nv_ph, frame, body))


def tree(*shapes):
    return ('<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
            '<p:grpSpPr/>%s</p:spTree></p:cSld>' % "".join(shapes))


def small_deck(path, missing_slide=False):
    """One master with a title placeholder at (1 in, 0.5 in), one layout, and
    slides whose title inherits it; with missing_slide the list names a
    slide part that is not in the package, ahead of the others."""
    slides = ["ppt/slides/slide1.xml", "ppt/slides/slide2.xml"]
    listed = (["slides/slide9.xml"] if missing_slide else []) + [s[4:] for s in slides]
    ids = "".join('<p:sldId id="%d" r:id="rId%d"/>' % (256 + n, n + 2) for n in range(len(listed)))
    files = {
        "[Content_Types].xml": content_types(
            [("ppt/presentation.xml", "presentation.main"), ("ppt/slideMasters/slideMaster1.xml", "slideMaster"),
             ("ppt/slideLayouts/slideLayout1.xml", "slideLayout")] + [(s, "slide") for s in slides]),
        "_rels/.rels": rels(("officeDocument", "ppt/presentation.xml")),
        "ppt/presentation.xml": (
            '<p:presentation %s><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>'
            '<p:sldIdLst>%s</p:sldIdLst><p:sldSz cx="9144000" cy="6858000"/></p:presentation>' % (NS, ids)),
        "ppt/_rels/presentation.xml.rels": rels(("slideMaster", "slideMasters/slideMaster1.xml"),
                                                *[("slide", target) for target in listed]),
        "ppt/slideMasters/slideMaster1.xml": (
            '<p:sldMaster %s>%s<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst>'
            '</p:sldMaster>' % (NS, tree(sp(2, "Master title", 'type="title"', (914400, 457200, 7315200, 914400))))),
        "ppt/slideMasters/_rels/slideMaster1.xml.rels": rels(("slideLayout", "../slideLayouts/slideLayout1.xml")),
        "ppt/slideLayouts/slideLayout1.xml": '<p:sldLayout %s type="title">%s</p:sldLayout>' % (
            NS, tree(sp(2, "Layout title", 'type="title"'))),
        "ppt/slideLayouts/_rels/slideLayout1.xml.rels": rels(("slideMaster", "../slideMasters/slideMaster1.xml")),
    }
    for n, name in enumerate(slides, 1):
        files[name] = '<p:sld %s>%s</p:sld>' % (NS, tree(
            sp(2, "Title %d" % n, 'type="title"', text="Slide %d" % n),
            sp(3, "Box", xfrm=(0, 0, 12700 * 100, 12700 * 50), text="Own frame")))
        files[name.replace("slides/", "slides/_rels/") + ".rels"] = rels(("slideLayout", "../slideLayouts/slideLayout1.xml"))
    write_zip(path, files)


def write_zip(path, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in files.items():
            z.writestr(name, text)


def dump(*args):
    return subprocess.run([TOOL, "dump", *args], capture_output=True, text=True, timeout=60)


class DumpTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dump_test_")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_model_of_a_small_deck(self):
        deck = self.path("small.pptx")
        small_deck(deck)
        run = dump(deck)
        self.assertEqual(run.returncode, 0, run.stderr)
        j = json.loads(run.stdout)
        self.assertEqual(j["slide_size"], {"width": 720.0, "height": 540.0})
        self.assertEqual(len(j["masters"]), 1)
        master = j["masters"][0]
        self.assertEqual([shape["name"] for shape in master["shapes"]], ["Master title"])
        layout_ids = [layout["id"] for layout in master["layouts"]]
        self.assertEqual(len(layout_ids), 1)
        self.assertEqual(len(j["slides"]), 2)
        for n, slide in enumerate(j["slides"], 1):
            self.assertEqual(slide["layout"], layout_ids[0])
            title, box = slide["shapes"]
            self.assertEqual((title["name"], title["kind"], title["text"]), ("Title %d" % n, "plain", ["Slide %d" % n]))
            self.assertEqual(title["placeholder"]["type"], "title")
            # No frame of its own: the layout's title has none either, so it
            # comes from the master's.
            self.assertIsNone(title["transform"])
            self.assertEqual({k: title["resolved_transform"][k] for k in ("x", "y", "width", "height")},
                             {"x": 72.0, "y": 36.0, "width": 576.0, "height": 72.0})
            self.assertEqual({k: box["transform"][k] for k in ("x", "y", "width", "height")},
                             {"x": 0.0, "y": 0.0, "width": 100.0, "height": 50.0})
            self.assertEqual(box["resolved_transform"], box["transform"])
            self.assertEqual(box["geometry"], {"preset": "rect", "adjust": []})
            # The file's ids are kept where they are unique within the tree.
            self.assertEqual((title["id"], box["id"]), (2, 3))
        self.assertEqual((j["skipped"], j["warnings"], j["sections"], j["media"]), ([], [], [], []))

    def test_missing_slide_is_skipped_and_warned(self):
        deck = self.path("missing.pptx")
        small_deck(deck, missing_slide=True)
        run = dump(deck)
        self.assertEqual(run.returncode, 0, run.stderr)
        j = json.loads(run.stdout)
        self.assertEqual([s["shapes"][0]["text"] for s in j["slides"]], [["Slide 1"], ["Slide 2"]])
        self.assertEqual(j["skipped"], ["ppt/slides/slide9.xml"])
        self.assertEqual([w["target"] for w in j["warnings"]], ["sheetloom_pptx::read"])
        self.assertIn("ppt/slides/slide9.xml", j["warnings"][0]["text"])
        counts = dump("--counts", deck)
        self.assertEqual(counts.returncode, 0, counts.stderr)
        self.assertEqual(json.loads(counts.stdout)["slides"], 2)

    def test_failures(self):
        slide_main = self.path("slide_main.pptx")
        write_zip(slide_main, {
            "[Content_Types].xml": content_types([("ppt/slides/slide1.xml", "slide")]),
            "_rels/.rels": rels(("officeDocument", "ppt/slides/slide1.xml")),
            "ppt/slides/slide1.xml": '<p:sld %s>%s</p:sld>' % (NS, tree()),
        })
        not_zip = self.path("text.pptx")
        with open(not_zip, "w") as f:
            f.write("plain text, not an archive")
        # Nobody writes into it: a reader that waits for a writer never ends.
        fifo = self.path("fifo.pptx")
        os.mkfifo(fifo)
        cases = [
            ([slide_main], 1, "ppt/slides/slide1.xml is not a presentation part"),
            ([not_zip], 1, "not a PPTX file: "),
            ([self.path("absent.pptx")], 1, "cannot open "),
            ([self.dir], 1, "cannot read "),
            ([fifo], 1, "cannot read " + fifo),
            ([], 2, "dump needs a deck"),
            ([not_zip, not_zip], 2, "dump takes one deck"),
            (["--json", not_zip], 2, "unknown option --json"),
        ]
        for args, status, message in cases:
            for counts in ([], ["--counts"]):
                with self.subTest(args=args, counts=counts):
                    run = dump(*counts, *args)
                    self.assertEqual(run.returncode, status)
                    self.assertIn(message, run.stderr)
                    self.assertEqual(run.stdout, "")

    def test_pptxgenjs_deck(self):
        deck = self.path("made.pptx")
        made = subprocess.run(["node", "import_deck.mjs", deck], cwd=NODE_DIR, capture_output=True, text=True,
                              timeout=120)
        self.assertEqual(made.returncode, 0, made.stderr)
        told = json.loads(made.stdout)
        run = dump(deck)
        self.assertEqual(run.returncode, 0, run.stderr)
        j = json.loads(run.stdout)
        self.assertEqual(j["warnings"], [])
        slide_ids = [s["id"] for s in j["slides"]]
        self.assertEqual([(s["name"], s["slides"]) for s in j["sections"]],
                         [(s["title"], [slide_ids[n - 1] for n in s["slides"]]) for s in told["sections"]])
        self.assertEqual([s["notes"] for s in j["slides"]], [s["notes"] for s in told["slides"]])

        shapes = {shape["name"]: shape for slide in j["slides"] for shape in slide["shapes"]}
        links = []
        for link in told["links"]:
            click = {"kind": link["kind"]}
            if link["kind"] == "slide":
                click["slide"] = slide_ids[link["slide_number"] - 1]
            else:
                click.update(target=link["target"], tooltip=link["tooltip"])
            links.append({"text": link["text"], "click": click})
        self.assertEqual(shapes["Links"]["links"], links)

        table = shapes["Regions"]["table"]
        self.assertEqual(table["grid"], [w * 72 for w in told["table"]["grid_in"]])
        self.assertEqual([["".join(cell["text"]) for cell in row] for row in table["rows"]], told["table"]["rows"])
        self.assertEqual([[cell["grid_span"] for cell in row] for row in table["rows"]], told["table"]["spans"])
        self.assertEqual([[cell["h_merge"] for cell in row] for row in table["rows"]],
                         [[False, True, False], [False, False, False]])

        picture = shapes[told["picture"]["name"]]
        self.assertEqual(picture["kind"], "picture")
        media = {item["id"]: item for item in j["media"]}
        item = media[picture["picture"]["media"]]
        self.assertEqual((item["type"], item["size"], item["link"]), (told["picture"]["type"], told["picture"]["size"], None))

        chart = shapes["Sales chart"]
        self.assertEqual(chart["kind"], "chart")
        self.assertEqual(chart["chart"]["series"], told["series"])


if __name__ == "__main__":
    TOOL, NODE_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
