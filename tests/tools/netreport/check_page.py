"""Reads a netreport page as XML and prints what a reader of it would see:
one line per figure with its mark count, and every reference that would
leave the page. Exits 1 with the parser's message when the page or one of
its figures is not well-formed."""
import re
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
XHTML = "{http://www.w3.org/1999/xhtml}"

text = open(sys.argv[1], encoding="utf-8").read()
body = text.split("\n", 1)[1] if text.startswith("<!DOCTYPE html>") else text
try:
    root = ET.fromstring(body)
except ET.ParseError as e:
    print("not well-formed:", e)
    sys.exit(1)

for svg in root.iter(SVG + "svg"):
    # Each figure once more on its own, as a standalone SVG document.
    try:
        ET.fromstring(ET.tostring(svg))
    except ET.ParseError as e:
        print("figure not well-formed:", e)
        sys.exit(1)
    marks = [el for el in svg.iter() if "mark" in (el.get("class") or "").split()]
    title = svg.get("id") or next((t.text for t in svg.iter(SVG + "text")), "")
    print("figure", (title or "").replace(" ", "_"), len(marks))

for el in root.iter():
    for key, value in el.attrib.items():
        if key in ("xmlns",) or key.startswith("{http://www.w3.org/2000/xmlns"):
            continue
        if key.endswith("href") or key in ("src", "action", "data", "poster"):
            if not value.startswith("data:") and not value.startswith("#"):
                print("external", key, value[:80])
        if re.search(r"url\((?!#)", value):
            print("external", key, value[:80])
    if el.tag in (XHTML + "script", XHTML + "link", XHTML + "iframe", XHTML + "object", XHTML + "embed"):
        print("external element", el.tag)
    if el.tag == XHTML + "style" and re.search(r"@import|url\(", el.text or ""):
        print("external style")

policy = [m.get("content") for m in root.iter(XHTML + "meta") if m.get("http-equiv") == "Content-Security-Policy"]
print("policy", policy[0] if policy else "none")
