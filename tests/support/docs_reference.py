#!/usr/bin/env python3
"""Applies a list of text edits to the text of a document's body the way
Google Docs applies them, and prints the resulting text and end index.

Indexes count UTF-16 code units, len(s.encode("utf-16-le")) // 2, and the
body's text starts at index 1 (index 0 is the first section break), so the
end index is 1 + the text's length. In the text, a picture is U+FFFC, a
table of contents starts with U+E001 and ends with U+E002, and every other
structural mark is U+E000.

Input: one JSON file named on the command line, {"text": str, "edits": [...]}.
Each edit is one of
  {"insert": str, "index": int}              (or an insertText request)
  {"delete": [start, end]}                   (or a deleteContentRange request)
  {"replace": str, "with": str, "match_case": bool}   (or a replaceAllText request)
  an insertInlineImage request               (the picture is one U+FFFC)
  a createParagraphBullets request           (each paragraph it touches loses
                                              its leading tabs, its level)
  updateTextStyle, updateParagraphStyle, deleteParagraphBullets requests,
  which leave the text as it is.
Output (stdout): {"text": str, "end_index": int, "occurrences": [int, ...]}
with one count per replace, in order; or {"error": str} and exit code 2.
"""
import json
import re
import sys

OBJECT = "\ufffc"
# Structural marks: a table's, row's or cell's start, a table's end, a later
# section break; a table of contents' start and end, whose text Google
# keeps to itself.
MARKS = "\ue000\ue001\ue002"
CONTENTS_START, CONTENTS_END = "\ue001", "\ue002"


class EditError(Exception):
    pass


def units(text):
    return len(text.encode("utf-16-le")) // 2


def position(text, index):
    """The Python position of a document index."""
    offset = index - 1
    if offset < 0 or offset > units(text):
        raise EditError(f"index {index} is outside the text (end index {1 + units(text)})")
    encoded = text.encode("utf-16-le")[: 2 * offset]
    try:
        return len(encoded.decode("utf-16-le"))
    except UnicodeDecodeError:
        raise EditError(f"index {index} splits a surrogate pair")


def inserted(text):
    """Google strips control characters other than tab, line feed and
    vertical tab, and private-use characters, from inserted text."""
    out = []
    for c in text:
        code = ord(c)
        if (code < 0x20 and c not in "\t\n\x0b") or code == 0x7F:
            continue
        if 0xE000 <= code <= 0xF8FF:
            continue
        out.append(c)
    return "".join(out)


def insert(text, index, added):
    if index >= 1 + units(text):
        raise EditError(f"index {index} must be less than the end index {1 + units(text)}")
    at = position(text, index)
    return text[:at] + added + text[at:]


def delete(text, start, end):
    if start >= end:
        raise EditError("the range is empty")
    if end >= 1 + units(text):
        raise EditError("the range includes the final line feed")
    return text[: position(text, start)] + text[position(text, end):]


ASCII_FOLD = {code: code + 32 for code in range(ord("A"), ord("Z") + 1)}


def replace_in_line(line, find, replacement, match_case):
    haystack = line if match_case else line.translate(ASCII_FOLD)
    needle = find if match_case else find.translate(ASCII_FOLD)
    out, count, at = [], 0, 0
    while True:
        hit = haystack.find(needle, at)
        if hit < 0:
            break
        out.append(line[at:hit])
        out.append(replacement)
        at = hit + len(needle)
        count += 1
    out.append(line[at:])
    return "".join(out), count


def replace_all(text, find, replacement, match_case):
    """Matches never run across a paragraph's end, and never touch a table
    of contents."""
    if not find:
        raise EditError("the text to find is empty")
    pieces, total, in_contents = [], 0, False
    for piece in re.split(f"([\n{CONTENTS_START}{CONTENTS_END}])", text):
        if piece in ("\n", CONTENTS_START, CONTENTS_END):
            in_contents = (in_contents or piece == CONTENTS_START) and piece != CONTENTS_END
            pieces.append(piece)
            continue
        if not in_contents:
            piece, count = replace_in_line(piece, find, inserted(replacement), match_case)
            total += count
        pieces.append(piece)
    return "".join(pieces), total


def strip_leading_tabs(text, start, end):
    """Takes the leading tabs off every paragraph that [start, end) touches
    (a collapsed range: the paragraph it sits in). A paragraph begins after
    the structural marks at the start of its line."""
    lines, at = [], 1
    for line in text.split("\n")[:-1]:
        marks = len(line) - len(line.lstrip(MARKS))
        begin = at + units(line[:marks])
        feed = at + units(line)
        touched = begin <= start <= feed if start == end else begin < end and feed >= start
        if touched:
            body = line[marks:]
            line = line[:marks] + body.lstrip("\t")
        lines.append(line)
        at = feed + 1
    return "\n".join(lines) + "\n"


def location_index(text, request):
    if "endOfSegmentLocation" in request:
        return units(text)  # just before the final line feed
    return request.get("location", {}).get("index", 0)


def apply(text, edit, occurrences):
    if "insert" in edit:
        return insert(text, edit["index"], inserted(edit["insert"]))
    if "delete" in edit:
        return delete(text, edit["delete"][0], edit["delete"][1])
    if "replace" in edit:
        text, count = replace_all(text, edit["replace"], edit.get("with", ""), bool(edit.get("match_case", False)))
        occurrences.append(count)
        return text
    if len(edit) != 1:
        raise EditError(f"not an edit: {json.dumps(edit)}")
    kind, request = next(iter(edit.items()))
    if kind == "insertText":
        return insert(text, location_index(text, request), inserted(request.get("text", "")))
    if kind == "insertInlineImage":
        return insert(text, location_index(text, request), OBJECT)
    if kind == "deleteContentRange":
        found = request.get("range", {})
        return delete(text, found.get("startIndex", 0), found.get("endIndex", 0))
    if kind == "replaceAllText":
        contains = request.get("containsText", {})
        text, count = replace_all(text, contains.get("text", ""), request.get("replaceText", ""),
                                  bool(contains.get("matchCase", False)))
        occurrences.append(count)
        return text
    if kind == "createParagraphBullets":
        found = request.get("range", {})
        return strip_leading_tabs(text, found.get("startIndex", 0), found.get("endIndex", 0))
    if kind in ("updateTextStyle", "updateParagraphStyle", "deleteParagraphBullets"):
        return text
    raise EditError(f"no text rule for {kind}")


def main():
    with open(sys.argv[1], encoding="utf-8") as source:
        given = json.load(source)
    text, occurrences = given["text"], []
    try:
        for edit in given["edits"]:
            text = apply(text, edit, occurrences)
    except EditError as error:
        print(json.dumps({"error": str(error)}))
        return 2
    print(json.dumps({"text": text, "end_index": 1 + units(text), "occurrences": occurrences}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
