#!/usr/bin/env python3
"""The explorer's benchmark nets, written to standard output.

  explore_nets.py philosophers N   N philosophers, N forks, N-1 chairs
  explore_nets.py records N K      N record counters {id, n} that count to K-1 and wrap
  explore_nets.py join N           values 0..N-1 on two places, paired on equal values
  explore_nets.py chain N          one counter from 0 to N-1: N states, each level one
  explore_nets.py counter          one counter without end, for a search stopped by --max-states
"""
import sys


def philosophers(n):
    lines = ["var", "int p, f, g;", "place",
             "Thinking int " + ", ".join(str(i) for i in range(n)),
             "Chairs int " + ", ".join("0" for _ in range(n - 1)),
             "Seated int",
             "Forks int " + ", ".join(str(i) for i in range(n)),
             "HasLeft int", "Eating int", "transition",
             # a chair, then the left fork, then the right one; then all back
             "TakeChair : Thinking, Chairs ; Seated ;", "p", "0", "", "p", "~~",
             "TakeLeft : Seated, Forks ; HasLeft ;", "p", "f", "f == p", "p", "~~",
             "TakeRight : HasLeft, Forks ; Eating ;", "p", "f", "f == (p + 1) %% %d" % n, "p", "~~",
             "PutBack : Eating ; Thinking, Chairs, Forks ;", "p", "", "p", "0",
             "p, g; g = (p + 1) %% %d;" % n, "~~"]
    return lines


def records(n, k):
    names = ["v%d" % i for i in range(n)]
    init = ", ".join(names) + "; " + " ".join("%s.id = %d;" % (v, i) for i, v in enumerate(names))
    return ["type", "object Counter { int id, n; };", "var", "Counter " + ", ".join(names + ["c"]) + ";",
            "place", "Counters Counter " + init, "transition",
            "Count : Counters ; Counters ;", "c", "c.n < %d" % (k - 1), "c; c.n = c.n + 1;", "~",
            "c", "c.n == %d" % (k - 1), "c; c.n = 0;", "~~"]


def join(n):
    values = ", ".join(str(i) for i in range(n))
    return ["var", "int x;", "place", "Left int " + values, "Right int " + values, "Pairs int", "transition",
            "Pair : Left, Right ; Pairs ;", "x", "x", "", "x", "~~",
            "Split : Pairs ; Left, Right ;", "x", "", "x", "x", "~~"]


def chain(n):
    return ["var", "int c, n;", "place", "C int 0", "transition",
            "Inc : C ; C ;", "c", "c < %d" % (n - 1), "n; n = c + 1;", "~~"]


def counter():
    return ["var", "int c, n;", "place", "C int 0", "transition",
            "Inc : C ; C ;", "c", "", "n; n = c + 1;", "~~"]


def main():
    kind = sys.argv[1]
    args = [int(a) for a in sys.argv[2:]]
    lines = {"philosophers": philosophers, "records": records, "join": join, "chain": chain,
             "counter": counter}[kind](*args)
    sys.stdout.write("\n".join(lines) + "\n")


main()
