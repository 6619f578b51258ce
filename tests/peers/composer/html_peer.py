#!/usr/bin/python3
"""Reads HTML fragments (one JSON string per line) and writes, for each, the
text an HTML5 parser finds in it and the marks on every character: one JSON
line {"text": ..., "marks": [[names...] per character]}. <br> counts as a
line feed; mark names are the lower-cased names of the enclosing elements,
"a=<href>" for anchors.
"""
import json
import sys

import html5lib


def walk(element, marks, text, out_marks):
    tag = element.tag
    if isinstance(tag, str):
        name = tag.split("}")[-1].lower()
        if name == "br":
            text.append("\n")
            out_marks.append(list(marks))
        else:
            if name == "a":
                name = "a=" + (element.get("href") or "")
            elif name == "span" and element.get("data-mx-spoiler") is not None:
                name = "spoiler"
            inner = marks + [name]
            if element.text:
                for ch in element.text:
                    text.append(ch)
                    out_marks.append(list(inner))
            for child in element:
                walk(child, inner, text, out_marks)
    if element.tail:
        for ch in element.tail:
            text.append(ch)
            out_marks.append(list(marks))


def main():
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        fragment = json.loads(line)
        root = html5lib.parseFragment(fragment, container="div", namespaceHTMLElements=False)
        text, marks = [], []
        if root.text:
            for ch in root.text:
                text.append(ch)
                marks.append([])
        for child in root:
            walk(child, [], text, marks)
        print(json.dumps({"text": "".join(text), "marks": marks}, ensure_ascii=False))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
