"""Writes every slide part of a deck into a folder and lists, for each txBody
of each slide in document order, each paragraph's text as xml.etree reads
it: the texts of all t elements below the paragraph, joined. The line
breaks of a paragraph are counted on their own (br elements and the line
feeds and vertical tabs inside run texts), since the reader turns them into
break runs.

Usage: txbody_texts.py DECK OUT_DIR
Prints one line per paragraph: part, body index, paragraph index, break
count and the UTF-8 text in hexadecimal, separated by tabs. A body is
announced first by a line with paragraph index -1; a slide without bodies
by one line with body index -1.
"""
import os
import re
import sys
import xml.etree.ElementTree as ET
import zipfile


def local(tag):
    return tag.rsplit('}', 1)[-1]


def paragraph_line(p):
    text = ''
    breaks = 0
    for el in p.iter():
        if el is p:
            continue
        if local(el.tag) == 't':
            text += ''.join(el.itertext())
    for child in p:
        if local(child.tag) == 'br':
            breaks += 1
        if local(child.tag) != 'r':
            continue
        for t in child:
            if local(t.tag) == 't':
                breaks += sum(1 for c in ''.join(t.itertext()) if c in '\n\v')
                break
    return breaks, text


def main():
    deck, out = sys.argv[1], sys.argv[2]
    with zipfile.ZipFile(deck) as z:
        for name in z.namelist():
            if not re.fullmatch(r'ppt/slides/slide\d+\.xml', name):
                continue
            data = z.read(name)
            flat = name.replace('/', '_')
            with open(os.path.join(out, flat), 'wb') as f:
                f.write(data)
            root = ET.fromstring(data)
            bodies = [el for el in root.iter() if local(el.tag) == 'txBody']
            for b, body in enumerate(bodies):
                print(f'{flat}\t{b}\t-1\t0\t')
                paragraphs = [el for el in body if local(el.tag) == 'p']
                for i, p in enumerate(paragraphs):
                    breaks, text = paragraph_line(p)
                    print(f'{flat}\t{b}\t{i}\t{breaks}\t{text.encode("utf-8").hex()}')
            if not bodies:
                print(f'{flat}\t-1\t-1\t0\t')


main()
