# Writes one benchmark net to standard output.
#   awk -v net=NAME -v n=N [-v m=M] [-v k=K] [-v r=R] -f netgen.awk
# The nets and their sizes:
#   drain         one int place of n tokens, one transition taking one per firing
#   pipeline      a chain of k places; m tokens start in the first and move one
#                 place per round, so the run has k - 1 busy rounds
#   philosophers  n philosophers and n forks; r meals in all, one budget token each
#   join          two places of n equal values, B in a shuffled order, tag x on both
#   records       a chain of k stages, each moving m records and m arrays,
#                 copying and updating them field by field and element by element
#   steady        n records and n arrays going round two places for r rounds
#   stores        n stores into one array in descending index order, 100 a firing
#   ring          a ring of 10 int places of n tokens each, a transition per place
#                 moving one token to the next place; every token goes r times
#                 round the ring's places (one hop a round) and then stops
#   retry         a place of n equal tokens and one other, tag p then k times m,
#                 guard p == the other: every equal candidate after a failed one
#                 would fail the same way
#   repeat        a tag of n items of one variable on a place of n equal tokens
#                 and one other
# run.sh computes the number of firings from the same parameters.

function items(count, first, step,    i, line) {
    # "first, first+step, ..." on one line; built in pieces to stay linear.
    for (i = 0; i < count; ++i) {
        if (i > 0) printf ", "
        printf "%d", first + i * step
    }
}

function repeat(word, count,    i) {
    for (i = 0; i < count; ++i) {
        if (i > 0) printf ", "
        printf "%s", word
    }
}

function drain() {
    print "var"
    print "int x;"
    print "place"
    printf "P int "; items(n, 0, 1); print ""
    print "transition"
    print "Drain : P ; ;"
    print "x"
    print ""
    print "~~"
}

function pipeline(    i) {
    print "var"
    print "int x;"
    print "place"
    printf "P0 int "; items(m, 0, 1); print ""
    for (i = 1; i < k; ++i) print "P" i " int"
    print "transition"
    for (i = 0; i + 1 < k; ++i) {
        print "T" i " : P" i " ; P" (i + 1) " ;"
        print "x"
        print ""
        print "x"
        print "~~"
    }
}

function philosophers() {
    print "var"
    print "int p, f;"
    print "place"
    printf "Budget int "; repeat("1", r); print ""
    printf "Thinking int "; items(n, 0, 1); print ""
    printf "Forks int "; items(n, 0, 1); print ""
    print "Eating int"
    print "transition"
    # Both forks at once: the left one has the philosopher's number, the
    # guard picks the right one.
    print "Take : Budget, Thinking, Forks ; Eating ;"
    print "1"
    print "p"
    print "p, f"
    print "f == (p + 1) % " n
    print "p"
    print "~~"
    print "Release : Eating ; Thinking, Forks ;"
    print "p"
    print ""
    print "p"
    print "p, f; f = (p + 1) % " n ";"
    print "~~"
}

function join(    i, j, t, perm, seed) {
    print "var"
    print "int x;"
    print "place"
    printf "A int "; items(n, 0, 1); print ""
    # A fixed pseudo-random permutation (Fisher-Yates with a small LCG).
    for (i = 0; i < n; ++i) perm[i] = i
    seed = 12345
    for (i = n - 1; i > 0; --i) {
        seed = (seed * 69069 + 1) % 4294967296
        j = int(seed / 65536) % (i + 1)
        t = perm[i]; perm[i] = perm[j]; perm[j] = t
    }
    printf "B int "
    for (i = 0; i < n; ++i) {
        if (i > 0) printf ", "
        printf "%d", perm[i]
    }
    print ""
    print "transition"
    print "Join : A, B ; ;"
    print "x"
    print "x"
    print ""
    print "~~"
}

function records(    i) {
    print "type"
    print "object Rec { int id, count, total; };"
    print "array Hist int[16];"
    print "var"
    print "Rec o, q;"
    print "Hist h, g;"
    print "place"
    printf "R0 Rec "; repeat("o", m); print "; o.id = 7; o.total = 1;"
    printf "H0 Hist "; repeat("h", m); print "; h[0] = 1; h[5] = 2;"
    for (i = 1; i < k; ++i) {
        print "R" i " Rec"
        print "H" i " Hist"
    }
    print "transition"
    for (i = 0; i + 1 < k; ++i) {
        print "S" i " : R" i ", H" i " ; R" (i + 1) ", H" (i + 1) " ;"
        print "o"
        print "h"
        print ""
        print "q; q = o; q.count = o.count + 1; q.total = o.total + q.count * 3;"
        print "g; g = h; g[o.count % 16] = h[o.count % 16] + o.total; g[15] = o.id;"
        print "~~"
    }
}

function steady() {
    print "type"
    print "object Cell { int n, v; };"
    print "array Bag int[8];"
    print "var"
    print "Cell c, d;"
    print "Bag a, z;"
    print "place"
    printf "A Cell "; repeat("c", n); print "; c.v = 1;"
    print "B Cell"
    printf "X Bag "; repeat("a", n); print "; a[1] = 3;"
    print "Y Bag"
    print "transition"
    print "Forth : A, X ; B, Y ;"
    print "c"
    print "a"
    print "c.n < " r
    print "d; d = c; d.n = c.n + 1;"
    print "z; z = a; z[c.n % 8] = c.n;"
    print "~~"
    print "Back : B, Y ; A, X ;"
    print "c"
    print "a"
    print "c.n < " r
    print "d; d = c; d.n = c.n + 1;"
    print "z; z = a; z[c.n % 8] = c.n;"
    print "~~"
}

function stores(    i) {
    print "type"
    print "array Big int[" 2 * n "];"
    print "var"
    print "Big a;"
    print "int n;"
    print "place"
    print "A Big a"
    print "N int " n
    print "transition"
    print "Fill : A, N ; A, N ;"
    print "a"
    print "n"
    print "n > 0"
    printf "a;"
    for (i = 1; i <= 100; ++i) printf " a[n - %d] = n;", i
    print ""
    print "n; n = n - 100;"
    print "~~"
}

function ring(    i, limit, step) {
    # A token's value is its number plus step times its hops, so the values
    # differ (the marking shows their order) and the guard counts hops.
    step = 10 * n
    limit = r * step
    print "var"
    print "int x;"
    print "place"
    for (i = 0; i < 10; ++i) { printf "P%d int ", i; items(n, i * n, 1); print "" }
    print "transition"
    for (i = 0; i < 10; ++i) {
        print "T" i " : P" i " ; P" ((i + 1) % 10) " ;"
        print "x"
        print "x < " limit
        print "x; x = x + " step ";"
        print "~~"
    }
}

function retry(    i) {
    print "var"
    print "int p, m;"
    print "place"
    printf "P int "; repeat("5", n); print ", 3"
    print "transition"
    print "T : P ; ;"
    printf "p, "; repeat("m", k); print ""
    print "p == 3"
    print "~~"
}

function repeated(    i) {
    print "var"
    print "int x;"
    print "place"
    printf "P int 2, "; repeat("7", n); print ""
    print "transition"
    print "All : P ; ;"
    repeat("x", n); print ""
    print ""
    print "~~"
}

BEGIN {
    if (net == "drain") drain()
    else if (net == "pipeline") pipeline()
    else if (net == "philosophers") philosophers()
    else if (net == "join") join()
    else if (net == "records") records()
    else if (net == "steady") steady()
    else if (net == "stores") stores()
    else if (net == "ring") ring()
    else if (net == "retry") retry()
    else if (net == "repeat") repeated()
    else { print "netgen.awk: unknown net " net > "/dev/stderr"; exit 1 }
}
