#!/usr/bin/env python3
"""A contest COL model with its one cyclic sort grown to N values, on standard output.

  scale_col.py MODEL.pnml N

The models of Philosophers-COL and TokenRing-COL are parameterised by that
sort alone: its constants are written again for N values (ids of the old
ones' prefix, numbered as they were), an initial marking that listed every
value once (TokenRing's (i, i) for each i) is listed for the N, and a
reference to the old last constant (TokenRing's last process) names the new
last one. Anything else is kept as it is.
"""
import re
import sys


def main():
    text = open(sys.argv[1]).read()
    n = int(sys.argv[2])
    sorts = list(re.finditer(r"(<cyclicenumeration>)(.*?)(</cyclicenumeration>)", text, re.S))
    if len(sorts) != 1:
        sys.exit("%s: not one cyclic enumeration" % sys.argv[1])
    body = sorts[0].group(2)
    constants = re.findall(r'<feconstant id="([^"\d]*)(\d+)" name="[^"]*"/>', body)
    if not constants:
        sys.exit("%s: no numbered constants" % sys.argv[1])
    prefix = constants[0][0]
    first = int(constants[0][1])
    old_last = "%s%d" % (prefix, first + len(constants) - 1)
    new_last = "%s%d" % (prefix, first + n - 1)
    indent = re.search(r"\n(\s*)<feconstant", body)
    pad = indent.group(1) if indent else ""
    listed = "".join('\n%s<feconstant id="%s%d" name="%d"/>' % (pad, prefix, first + k, first + k) for k in range(n))
    text = text[:sorts[0].start(2)] + listed + "\n" + text[sorts[0].end(2):]
    # A marking that lists each value: its first item, once for each value.
    def grow(match):
        items = re.findall(r"<subterm>\s*<numberof>.*?</numberof>\s*</subterm>", match.group(2), re.S)
        first_item = '"%s%d"' % (prefix, first)
        if len(items) != len(constants) or first_item not in items[0]:
            return match.group(0)
        grown = "".join(items[0].replace(first_item, '"%s%d"' % (prefix, first + k)) for k in range(n))
        return match.group(1) + grown + match.group(3)
    # Before the marking grows, whose new items name every constant.
    text = text.replace('declaration="%s"' % old_last, 'declaration="%s"' % new_last)
    text = re.sub(r"(<hlinitialMarking>.*?<add>)(.*?)(</add>)", grow, text, flags=re.S)
    sys.stdout.write(text)


main()
