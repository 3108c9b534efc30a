#!/usr/bin/python3
"""Makes the small font files the repository carries, from Debian's free fonts (fonts-dejavu-core,
fonts-noto-cjk; python3-fonttools and python3-brotli to run):

- server/fonts/test-font.woff2: what the stand-in server answers for every downloadable font, a Latin
  subset of DejaVu Serif Bold Italic, so that a downloaded font is plain to see next to the fallbacks;
- web/src/frame/typography/previewFaces.css: the picker's preview families ("<family> Spec"), each holding
  only the glyphs of its font's labels, as data addresses.

The fonts are renamed (their licences ask that modified fonts do not keep the original names); the
copyright and licence records stay in each file. Run from the repository root: tools/fonts/make_fonts.py
"""
import base64
import io
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

DEJAVU = "/usr/share/fonts/truetype/dejavu/"
NOTO = "/usr/share/fonts/opentype/noto/"
CATALOG = "web/src/frame/typography/catalog.ts"

# Which installed font stands in for each downloadable font's preview.
PREVIEW_SOURCE = {
    "scp": (DEJAVU + "DejaVuSansMono.ttf", None),
    "ihei": (NOTO + "NotoSansCJK-Regular.ttc", 2),
}
SERIF_CJK = (NOTO + "NotoSerifCJK-Regular.ttc", 2)
KEEP_NAME_IDS = [0, 7, 13, 14]


def subset_font(path, number, text, family):
    font = TTFont(path, fontNumber=number) if number is not None else TTFont(path)
    opts = subset.Options()
    opts.flavor = "woff2"
    opts.layout_features = []
    opts.name_IDs = KEEP_NAME_IDS
    opts.notdef_outline = True
    opts.hinting = False
    opts.desubroutinize = True
    sub = subset.Subsetter(opts)
    sub.populate(text=text)
    sub.subset(font)
    names = font["name"]
    ps = re.sub(r"[^A-Za-z0-9-]", "", family)
    for nid, value in ((1, family), (2, "Regular"), (3, family), (4, family), (6, ps), (16, family), (17, "Regular")):
        names.setName(value, nid, 3, 1, 0x409)
    if "CFF " in font:
        font["CFF "].cff.fontNames = [ps]
    out = io.BytesIO()
    font.flavor = "woff2"
    font.save(out)
    return out.getvalue()


def catalog():
    text = open(CATALOG, encoding="utf-8").read()
    for m in re.finditer(r'\{ key: "([^"]+)", label: "([^"]+)",(?: shortLabel: "([^"]+)",)? family: "([^"]+)"', text):
        yield m.group(1), m.group(2) + (m.group(3) or ""), m.group(4)


def main():
    latin = "".join(chr(c) for c in range(0x20, 0x7F))
    test = subset_font(DEJAVU + "DejaVuSerif-BoldItalic.ttf", None, latin, "Quorvale Test Face")
    open("server/fonts/test-font.woff2", "wb").write(test)

    rules = [
        "/* Made by tools/fonts/make_fonts.py: each downloadable font's name in a face of its own, shown by the",
        "   font picker before the font is downloaded. Only the label's glyphs are in each face. */",
    ]
    count = 0
    for key, labels, family in catalog():
        path, number = PREVIEW_SOURCE.get(key, SERIF_CJK)
        glyphs = "".join(sorted(set(labels)))
        data = subset_font(path, number, glyphs, family + " Spec")
        b64 = base64.b64encode(data).decode("ascii")
        rules.append(
            f'@font-face {{ font-family: "{family} Spec"; font-display: block; '
            f'src: url("data:font/woff2;base64,{b64}") format("woff2"); }}'
        )
        count += 1
    if count != 9:
        sys.exit(f"expected nine downloadable fonts in {CATALOG}, found {count}")
    open("web/src/frame/typography/previewFaces.css", "w", encoding="utf-8").write("\n".join(rules) + "\n")
    print(f"test font {len(test)} bytes; {count} preview faces")


if __name__ == "__main__":
    main()
