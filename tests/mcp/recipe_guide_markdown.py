"""The recipes guide as cmark, a CommonMark parser, reads it.

Usage: recipe_guide_markdown.py <guide printer> <cmark>

The guide must parse as a title, the introduction (a paragraph, four numbered
steps, a closing paragraph) and four sections, each a level-2 heading followed
by one bullet list whose items each open with a recipe id in bold.
"""

import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

NS = "{http://commonmark.org/xml/1.0}"
SECTIONS = [("Finance", 12), ("Customers", 12), ("Market and strategy", 11), ("Operations and people", 9)]
ITEM = re.compile(r"^ \((\w+)\) — .+\. Use when: .+\.$")


def text_of(node):
    """The text a reader sees: cmark's XML indents its elements, so only the
    content of text and code nodes counts."""
    return "".join(element.text or "" for element in node.iter() if element.tag in (NS + "text", NS + "code"))


def main(printer, cmark):
    guide = subprocess.run([printer], check=True, capture_output=True, timeout=30).stdout
    xml = subprocess.run([cmark, "--to", "xml"], input=guide, check=True, capture_output=True, timeout=30).stdout
    blocks = list(ElementTree.fromstring(xml))
    kinds = [block.tag.removeprefix(NS) for block in blocks]
    problems = []

    def expect(condition, message):
        if not condition:
            problems.append(message)

    expected_kinds = ["heading", "paragraph", "list", "paragraph"] + ["heading", "list"] * len(SECTIONS)
    if kinds != expected_kinds:
        sys.exit(f"guide blocks: {kinds}\nexpected:     {expected_kinds}")

    title, _, steps, _ = blocks[:4]
    expect(title.get("level") == "1" and text_of(title) == "Analysis recipes", "title")
    expect(steps.get("type") == "ordered" and len(steps) == 4, "the introduction's four numbered steps")

    ids = []
    for number, (heading, items) in enumerate(zip(blocks[4::2], blocks[5::2])):
        name, count = SECTIONS[number]
        expect(heading.get("level") == "2" and text_of(heading) == name, f"heading {number + 1}: {text_of(heading)!r}")
        expect(items.get("type") == "bullet", f"{name}: a bullet list")
        expect(len(items) == count, f"{name}: {len(items)} items, expected {count}")
        for item in items:
            paragraph = item[0]
            strong = paragraph[0]
            expect(strong.tag == NS + "strong", f"{name}: an item without a bold id: {text_of(item)!r}")
            ids.append(text_of(strong))
            rest = text_of(paragraph)[len(text_of(strong)):]
            expect(ITEM.match(rest) is not None, f"{name}: item {text_of(strong)!r} reads {rest!r}")

    expect(len(ids) == len(set(ids)) == 44, f"{len(ids)} recipe items, {len(set(ids))} ids")
    expect(all(re.fullmatch(r"[a-z0-9]+(-[a-z0-9]+)*", id) for id in ids), "ids in kebab case")
    if problems:
        sys.exit("\n".join(problems))
    print(f"cmark read {len(SECTIONS)} sections holding {len(ids)} recipes")


if __name__ == "__main__":
    main(*sys.argv[1:3])
