"""Reads a netreport page's figures as a reader would look at them and prints
one line per finding, `<what> <figure> <values...>`:
  title     an axis title (the rest of the line)
  xticks    the x axis' tick labels
  spread    points of the binned means' spread band below or above the plot area
  overlap   legend boxes that meet the plot's data area
  scale     colour scales in the figure
  labels    label boxes, and how many pairs of them overlap
  mapaxis   a map's axis title (the rest of the line)
  width     the thinnest network line
  contrast  the order-1 colour's contrast ratio against white (WCAG 2)
  nodem     notes that no DEM was given
"""
import itertools
import re
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"

text = open(sys.argv[1], encoding="utf-8").read()
root = ET.fromstring(text.split("\n", 1)[1] if text.startswith("<!DOCTYPE html>") else text)


def classes(el):
    return (el.get("class") or "").split()


def rect(el):
    return tuple(float(el.get(k)) for k in ("x", "y", "width", "height"))


def meet(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def luminance(hex_colour):
    def channel(v):
        v /= 255
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


for svg in root.iter(SVG + "svg"):
    name = svg.get("id") or next((t.text for t in svg.iter(SVG + "text")), "")
    name = (name or "").replace(" ", "_")
    for t in svg.iter(SVG + "text"):
        if "axis-title" in classes(t):
            print("mapaxis" if "map" in classes(svg) else "title", name, t.text)
    ticks = [t.text for t in svg.iter(SVG + "text") if "x-tick" in classes(t)]
    if ticks:
        print("xticks", name, *ticks)
    areas = [rect(r) for r in svg.iter(SVG + "rect") if "data-area" in classes(r)]
    for band in svg.iter(SVG + "polygon"):
        if "spread" in classes(band) and areas:
            top, bottom = areas[0][1], areas[0][1] + areas[0][3]
            ys = [float(p.split(",")[1]) for p in band.get("points").split()]
            print("spread", name, len(ys), sum(1 for y in ys if y > bottom or y < top))
    boxes = [rect(r) for r in svg.iter(SVG + "rect") if "legend-box" in classes(r)]
    if "map" in classes(svg):
        areas = [rect(r) for r in svg.iter(SVG + "rect")][:1]  # the map's own ground
    if boxes:
        print("overlap", name, sum(1 for a in areas for b in boxes if meet(a, b)))
    print("scale", name, sum(1 for g in svg.iter(SVG + "g") if "colour-scale" in classes(g)))
    labels = [rect(r) for r in svg.iter(SVG + "rect") if "label-box" in classes(r)]
    if labels:
        print("labels", name, len(labels), sum(1 for a, b in itertools.combinations(labels, 2) if meet(a, b)))
    widths = [float(g.get("stroke-width")) for g in svg.iter(SVG + "g") if "network" in classes(g)]
    if widths:
        print("width", name, min(widths))
        first = next(g for g in svg.iter(SVG + "g") if "network" in classes(g))
        print("contrast", name, round(1.05 / (luminance(first.get("stroke")) + 0.05), 2))
    print("nodem", name, sum(1 for t in svg.iter(SVG + "text") if "no-dem" in classes(t)))
