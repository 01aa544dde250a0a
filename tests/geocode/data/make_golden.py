#!/usr/bin/python3
"""Writes the expected statements of each catalogue fixture, as rdflib reads it.

Run from anywhere: ./make_golden.py. Each catalogues/NAME.ttl gets NAME.golden:
one statement a line, "S<TAB>P<TAB>O", nodes as <iri> or _:label, literals as
"lexical form" (datatype and language dropped, as the graph stores them), with
\\, \", \n, \r and \t escaped. Blank-node labels are rdflib's; the test compares
up to them. The base is the one the tests pass."""
import pathlib
import rdflib

BASE = "file:///ws/catalogues/"
rdflib.NORMALIZE_LITERALS = False


def term(t):
    if isinstance(t, rdflib.BNode):
        return "_:" + str(t)
    if isinstance(t, rdflib.Literal):
        s = str(t)
        for a, b in (("\\", "\\\\"), ('"', '\\"'), ("\n", "\\n"), ("\r", "\\r"), ("\t", "\\t")):
            s = s.replace(a, b)
        return '"' + s + '"'
    return "<" + str(t) + ">"


here = pathlib.Path(__file__).resolve().parent / "catalogues"
for ttl in sorted(here.glob("*.ttl")):
    g = rdflib.Graph()
    g.parse(data=ttl.read_text(encoding="utf-8"), format="turtle", publicID=BASE)
    lines = sorted("\t".join(term(x) for x in triple) for triple in g)
    ttl.with_suffix(".golden").write_text("".join(l + "\n" for l in lines), encoding="utf-8")
