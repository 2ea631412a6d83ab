#!/usr/bin/env bash
# The examinations of a net without bound (one place whose token becomes two
# at each firing), with the address space limited far below what its states
# would need: the search stops at the memory budget and what it left open is
# CANNOT_COMPUTE, with exit status 3, never an abort or a guess.
# Usage: memory.sh PETRINET-INSPECT
# Skipped (77) for a program built with AddressSanitizer.
set -u
program=$1
. "$(dirname "$0")/../address_limit.sh"
cat >model.pnml <<'PNML'
<?xml version="1.0"?>
<pnml xmlns="http://www.pnml.org/version-2009/grammar/pnml">
<net id="grow" type="http://www.pnml.org/version-2009/grammar/ptnet"><page id="page">
<place id="P"><initialMarking><text>1</text></initialMarking></place>
<transition id="T"/>
<arc id="in" source="P" target="T"/>
<arc id="out" source="T" target="P"><inscription><text>2</text></inscription></arc>
</page></net></pnml>
PNML
printf '%s\n' '<property-set>' \
  '<property><id>b</id><formula><place-bound><place>P</place></place-bound></formula></property>' \
  '</property-set>' >UpperBounds.xml
printf '%s\n' '<property-set>' \
  '<property><id>f</id><formula><exists-path><finally><integer-le><integer-constant>5</integer-constant><tokens-count><place>P</place></tokens-count></integer-le></finally></exists-path></formula></property>' \
  '<property><id>g</id><formula><all-paths><globally><integer-le><integer-constant>1</integer-constant><tokens-count><place>P</place></tokens-count></integer-le></globally></all-paths></formula></property>' \
  '</property-set>' >ReachabilityCardinality.xml

limited_run "StateSpace: " 3 131072 mcc --threads 2 . StateSpace
expect_line "StateSpace: " '^CANNOT_COMPUTE$' "CANNOT_COMPUTE"
limited_run "UpperBounds: " 3 131072 mcc --threads 2 . UpperBounds
expect_line "UpperBounds: " '^FORMULA b CANNOT_COMPUTE$' "leaving the bound open"
# A state found settles its formula before the budget stops the search.
limited_run "ReachabilityCardinality: " 3 131072 mcc --threads 2 . ReachabilityCardinality
expect_line "ReachabilityCardinality: " '^FORMULA f TRUE TECHNIQUES EXPLICIT$' "finding 5 tokens"
expect_line "ReachabilityCardinality: " '^FORMULA g CANNOT_COMPUTE$' "leaving the invariant open"
exit $failed
