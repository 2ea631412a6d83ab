#!/usr/bin/env python3
# check_ctl.py INSTANCE-DIR EXAMINATION [max|loop]: an independent check of a
# place/transition instance's CTL formulas, for the oracle's lines that
# tests/mcc/disputed.txt lists: it reads model.pnml and EXAMINATION.xml
# itself, builds the reachability graph breadth-first and evaluates each
# formula by the textbook fixpoints, writing "ID TRUE|FALSE". "max" (the
# default, the contest's) ends a path in a dead marking, which has no
# successor; "loop" makes a dead marking its own successor. Slow: for
# instances of up to about 100,000 states.
import sys, xml.etree.ElementTree as ET
from collections import deque
d=sys.argv[1]; ex=sys.argv[2]
def strip(t): return t.split('}')[-1]
root=ET.parse(d+'/model.pnml').getroot()
places={};trans=[];arcs=[]
# The number in a child element's <text>, or `default` without one.
def number(e, child, default):
    n=default
    for c in e:
        if strip(c.tag)==child:
            for t in c.iter():
                if strip(t.tag)=='text': n=int(t.text.strip())
    return n
for e in root.iter():
    tg=strip(e.tag)
    if tg=='place': places[e.get('id')]=number(e,'initialMarking',0)
    elif tg=='transition': trans.append(e.get('id'))
    elif tg=='arc': arcs.append((e.get('source'),e.get('target'),number(e,'inscription',1)))
pl=list(places); pi={p:i for i,p in enumerate(pl)}
pre={t:[] for t in trans}; post={t:[] for t in trans}
for s,t,w in arcs:
    if s in pi: pre[t].append((pi[s],w))
    else: post[s].append((pi[t],w))
init=tuple(places[p] for p in pl)
def en(m,t): return all(m[i]>=w for i,w in pre[t])
def fire(m,t):
    m=list(m)
    for i,w in pre[t]: m[i]-=w
    for i,w in post[t]: m[i]+=w
    return tuple(m)
idx={init:0}; states=[init]; succ=[]
q=deque([init])
while q:
    m=q.popleft(); s=[]
    for t in trans:
        if en(m,t):
            n=fire(m,t)
            if n not in idx: idx[n]=len(states); states.append(n); q.append(n)
            s.append(idx[n])
    succ.append(s)
N=len(states)
deadmode=sys.argv[3] if len(sys.argv)>3 else 'max'
dead=[len(s)==0 for s in succ]
if deadmode=='loop':
    succ=[s if s else [i] for i,s in enumerate(succ)]
pred=[[] for _ in range(N)]
for i,s in enumerate(succ):
    for j in s: pred[j].append(i)
def kids(e): return [c for c in e if strip(c.tag)!='description']
def ival(e):
    tg=strip(e.tag)
    if tg=='integer-constant': v=int(e.text); return [v]*N
    if tg=='tokens-count':
        ids=[pi[c.text.strip()] for c in e]
        return [sum(m[i] for i in ids) for m in states]
    raise Exception(tg)
def EU(a,b):
    r=list(b); q=deque(i for i in range(N) if r[i])
    while q:
        j=q.popleft()
        for i in pred[j]:
            if not r[i] and a[i]: r[i]=True; q.append(i)
    return r
def AU(a,b):
    r=list(b); cnt=[len(s) for s in succ]
    q=deque(i for i in range(N) if r[i])
    while q:
        j=q.popleft()
        for i in pred[j]:
            if not r[i]:
                cnt[i]-=1
                if cnt[i]==0 and a[i]: r[i]=True; q.append(i)
    return r
def EG(a):
    # greatest fixpoint: states in a with a successor in set
    r=list(a); cnt=[sum(1 for j in s if r[j]) for s in succ]
    q=deque(i for i in range(N) if r[i] and cnt[i]==0 and not dead[i])
    while q:
        j=q.popleft()
        if not r[j]: continue
        r[j]=False
        for i in pred[j]:
            if r[i]:
                cnt[i]-=1
                if cnt[i]==0 and not dead[i]: q.append(i)
    return r
def ev(e):
    tg=strip(e.tag); k=kids(e)
    if tg=='negation': return [not x for x in ev(k[0])]
    if tg=='conjunction':
        r=[True]*N
        for c in k: r=[x and y for x,y in zip(r,ev(c))]
        return r
    if tg=='disjunction':
        r=[False]*N
        for c in k: r=[x or y for x,y in zip(r,ev(c))]
        return r
    if tg=='true': return [True]*N
    if tg=='false': return [False]*N
    if tg=='integer-le':
        a=ival(k[0]); b=ival(k[1]); return [x<=y for x,y in zip(a,b)]
    if tg=='is-fireable':
        ts=[c.text.strip() for c in k]
        return [any(en(m,t) for t in ts) for m in states]
    if tg in ('all-paths','exists-path'):
        p=k[0]; pt=strip(p.tag); pk=kids(p); A=tg=='all-paths'
        if pt=='next':
            a=ev(pk[0])
            return [ (all if A else any)(a[j] for j in succ[i]) for i in range(N)]
        if pt=='finally':
            a=ev(pk[0]); return AU([True]*N,a) if A else EU([True]*N,a)
        if pt=='globally':
            a=ev(pk[0])
            if A: return [not x for x in EU([True]*N,[not y for y in a])]
            return EG(a)
        if pt=='until':
            a=ev(kids(pk[0])[0]); b=ev(kids(pk[1])[0])
            return AU(a,b) if A else EU(a,b)
    raise Exception(tg)
ps=ET.parse(d+'/'+ex+'.xml').getroot()
for p in ps:
    pid=[c for c in p if strip(c.tag)=='id'][0].text.strip()
    f=[c for c in p if strip(c.tag)=='formula'][0]
    print(pid, 'TRUE' if ev(kids(f)[0])[0] else 'FALSE')
print('states',N,'dead',sum(dead),file=sys.stderr)
